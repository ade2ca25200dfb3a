# The installed native tree: the library under its soname with the usual links,
# and tools that find it from wherever the tree is put.
#   BUILD_DIR  the build tree to install
#   WORK_DIR   scratch folder (emptied first); the prefix is WORK_DIR/prefix
#   READELF    reads the dynamic sections
#   VERSION, MAJOR   the project's version and its major number (the soname's)
#   TOOLS      the installed tools, each with the run path $ORIGIN/../lib:$ORIGIN
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing failed (${rc}): ${err}")
endif()

# Each link names the next file of the chain, in the same folder.
set(lib ${prefix}/lib)
set(links libOrvane.so libOrvane.so.${MAJOR})
set(targets libOrvane.so.${MAJOR} libOrvane.so.${VERSION})
foreach(link target IN ZIP_LISTS links targets)
  if(NOT IS_SYMLINK ${lib}/${link})
    message(FATAL_ERROR "lib/${link} is not a link")
  endif()
  file(READ_SYMLINK ${lib}/${link} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "lib/${link} points to '${points_to}', not ${target}")
  endif()
endforeach()
set(library ${lib}/libOrvane.so.${VERSION})
if(IS_SYMLINK ${library} OR NOT EXISTS ${library})
  message(FATAL_ERROR "lib/libOrvane.so.${VERSION} is not the library's file")
endif()

# Fails unless FILE's dynamic section has one TAG entry, whose value is VALUE.
function(require_dynamic file tag value)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${file}")
  endif()
  string(REGEX MATCHALL "\\(${tag}\\)[^\n]*" entries "${dump}")
  list(LENGTH entries count)
  set(found "")
  if(count EQUAL 1 AND entries MATCHES "\\[(.*)\\]$")
    set(found "${CMAKE_MATCH_1}")
  endif()
  if(NOT count EQUAL 1 OR NOT found STREQUAL value)
    message(FATAL_ERROR "${file}: ${tag} is '${entries}', not [${value}]")
  endif()
endfunction()
require_dynamic(${library} SONAME libOrvane.so.${MAJOR})
foreach(tool IN LISTS TOOLS)
  require_dynamic(${prefix}/bin/${tool} RUNPATH "$ORIGIN/../lib:$ORIGIN")
endforeach()
list(JOIN TOOLS ", " tools)
message(STATUS "lib/libOrvane.so -> libOrvane.so.${MAJOR} -> libOrvane.so.${VERSION} (soname libOrvane.so.${MAJOR}); run path of ${tools}: $ORIGIN/../lib:$ORIGIN")
