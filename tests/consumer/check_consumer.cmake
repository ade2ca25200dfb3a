# Installs the build into a fresh prefix, then configures, builds and runs the
# consumer project against the installed package, once in C and once in C++.
#   BUILD_DIR     the build tree to install
#   PROJECT_DIR   the consumer project
#   WORK_DIR      scratch folder (emptied first)
#   GENERATOR, BUILD_TYPE
#   WINDOWS       ON for the cross build: the files of the DLL, and runs under EMULATOR
#   TOOLCHAIN     the toolchain file of the cross build
#   ARCH          x86 or x64: the folders of the cross build's files
#   OTHER_TOOLCHAIN  the other bitness's toolchain, which the package must refuse
#   EMULATOR      runs the consumer (cmake/wine-run)
#   C_COMPILER, CXX_COMPILER   natively: the build's compilers
#   SANITIZE      natively: the sanitizer flags the library was built with
cmake_minimum_required(VERSION 3.25)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected include/orvane.h include/orvane/records.h lib/cmake/Orvane/OrvaneConfig.cmake lib/cmake/Orvane/OrvaneConfigVersion.cmake)
if(WINDOWS)
  list(APPEND expected bin/${ARCH}/Orvane.dll bin/${ARCH}/orvane-channel.exe bin/${ARCH}/orvane-monitor.exe
       lib/${ARCH}/libOrvane.dll.a lib/${ARCH}/Orvane.lib lib/${ARCH}/Orvane.def)
else()
  list(APPEND expected lib/libOrvane.so bin/orvane-channel bin/orvane-monitor)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed package lacks ${file}")
  endif()
endforeach()

set(configure_args -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
if(WINDOWS)
  # The toolchain confines package searches to the cross root: name the
  # package's folder itself.
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DOrvane_DIR=${prefix}/lib/cmake/Orvane)
else()
  list(APPEND configure_args -DCMAKE_PREFIX_PATH=${prefix}
       -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  if(SANITIZE)
    # The library carries the sanitizer runtimes, which must come first.
    list(APPEND configure_args "-DCMAKE_C_FLAGS=${SANITIZE}" "-DCMAKE_CXX_FLAGS=${SANITIZE}"
         "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE}")
  endif()
endif()

foreach(language C CXX)
  set(build ${WORK_DIR}/consumer-${language})
  run_step("configuring the ${language} consumer" ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build}
           -DCONSUMER_LANGUAGE=${language} ${configure_args})
  run_step("building the ${language} consumer" ${CMAKE_COMMAND} --build ${build})
  if(WINDOWS)
    run_step("running the ${language} consumer" ${EMULATOR} ${build}/consumer.exe)
  else()
    # A channel that nobody has used: the consumer expects no message pending.
    # The check runs on a channel of its own (tests/support/private_channel.cpp),
    # so no other run's channel is removed.
    run_step("running the ${language} consumer" sh -c
             "rm -f /dev/shm/MacromediaFMOmega /dev/shm/MacromediaMutexOmega && exec \"$0\""
             ${build}/consumer)
  endif()
  message(STATUS "${step_output}")
endforeach()

if(WINDOWS)
  # This package holds one bitness: a consumer of the other is refused by name.
  set(build ${WORK_DIR}/consumer-other)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build} -DCONSUMER_LANGUAGE=C
                          -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${OTHER_TOOLCHAIN}
                          -DOrvane_DIR=${prefix}/lib/cmake/Orvane
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a consumer of the other bitness found the ${ARCH} package")
  endif()
  # CMake wraps the package's message: compare it as one line.
  string(REGEX REPLACE "[ \n]+" " " said "${err}")
  if(NOT said MATCHES "holds no x(86|64) DLL" OR NOT said MATCHES "it holds: ${ARCH}\\)")
    message(FATAL_ERROR "the other bitness was refused without saying why:\n${err}")
  endif()
  message(STATUS "a consumer of the other bitness is refused")
endif()
