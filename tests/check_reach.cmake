# Every function that the library carries is reached from an export.
#
# REACH_OBJECTS are the library's sources built without optimisation and with
# a section per function, so that no call is inlined away: linked as the
# library is, with --gc-sections, the linker must remove none of their
# functions (one it removes is called from no export: test-only code, or code
# left behind). LIBRARY_OBJECTS are the library's own objects, also a section
# per function: whatever the linker removes from them must be absent from
# LIBRARY (nm), the library as built. LINK holds the link's flags after the
# objects; WORK is a scratch folder.
foreach(var CXX NM REACH_OBJECTS LIBRARY_OBJECTS LIBRARY WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_reach.cmake needs ${var}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK})

# The functions removed by a --gc-sections link of OBJECTS, each as the name
# of its section (.text.NAME, .text$NAME on Windows); a function of a COMDAT
# group (an inline function, of which one copy is kept) is left out.
function(removed_functions objects output result)
  execute_process(COMMAND ${CXX} -shared -o ${output} ${objects} ${LINK}
                          -Wl,--gc-sections -Wl,--print-gc-sections
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the check's link failed:\n${out}${err}")
  endif()
  string(REGEX MATCHALL "removing unused section '\\.text[.$][^'\\[]+' in file '[^']+'" lines "${err}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^removing unused section '\\.text[.$]([^']+)' in file '([^']+)'$"
                         "\\1 (\\2)" entry "${line}")
    list(APPEND names "${entry}")
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

removed_functions("${REACH_OBJECTS}" ${WORK}/reach-O0 unreached)
list(LENGTH REACH_OBJECTS object_count)
if(object_count LESS 5)
  message(FATAL_ERROR "only ${object_count} objects to check: ${REACH_OBJECTS}")
endif()
if(unreached)
  list(JOIN unreached "\n  " text)
  message(FATAL_ERROR "functions of the library that no export reaches:\n  ${text}")
endif()
message(STATUS "${object_count} objects: every function is reached from an export")

removed_functions("${LIBRARY_OBJECTS}" ${WORK}/reach-built dropped)
execute_process(COMMAND ${NM} --defined-only ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols)
if(NOT rc EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "nm found no symbols in ${LIBRARY}")
endif()
set(carried "")
foreach(name_and_file IN LISTS dropped)
  string(REGEX REPLACE " \\(.*$" "" name "${name_and_file}")
  # On 32-bit Windows every symbol carries a leading underscore.
  foreach(spelling ${name} _${name})
    string(REGEX MATCH "[ \t]${spelling}(\n|$)" found "${symbols}")
    if(found)
      list(APPEND carried "${name_and_file}")
      break()
    endif()
  endforeach()
endforeach()
if(carried)
  list(JOIN carried "\n  " text)
  message(FATAL_ERROR "${LIBRARY} carries functions that no export reaches:\n  ${text}")
endif()
list(LENGTH dropped dropped_count)
message(STATUS "${LIBRARY}: none of the ${dropped_count} unreached copies of inlined functions is carried")
