# The version resource of Orvane.dll, read back with windres: the product, the
# file name and the project's version.
#   WINDRES, DLL, VERSION
execute_process(COMMAND ${WINDRES} -i ${DLL} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "windres could not read the resources of ${DLL}")
endif()
string(REPLACE "." ", " numbers "${VERSION}")
set(expected
  "VERSIONINFO"
  " FILEVERSION ${numbers}, 0\n"
  " PRODUCTVERSION ${numbers}, 0\n"
  "VALUE \"ProductName\", \"Orvane\"\n"
  "VALUE \"FileVersion\", \"${VERSION}\"\n"
  "VALUE \"ProductVersion\", \"${VERSION}\"\n"
  "VALUE \"OriginalFilename\", \"Orvane.dll\"\n"
  "VALUE \"FileDescription\", \"")
foreach(text IN LISTS expected)
  string(FIND "${rc}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the version resource lacks '${text}':\n${rc}")
  endif()
endforeach()
message(STATUS "version resource as expected")
