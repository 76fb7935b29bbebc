# SPDX-License-Identifier: BSL-1.0
#
# check_each_choice(OPTION LABEL): configures and builds the libraries in
# WORK_DIR from SOURCE_DIR with each value of the AUTO/ON/OFF option OPTION,
# on a host where AUTO chooses ON; checks the choice configure prints as
# LABEL, and calls check_libraries(CHOICE SHARED ARCHIVE), which the including
# script defines, on what each built. Then checks that CMake's other boolean
# spellings choose alike and that any other value is refused.
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

function(check_each_choice option label)
  file(REMOVE_RECURSE ${WORK_DIR})
  set(values AUTO ON OFF)
  set(choices ON ON OFF)
  set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -DEH_GLOBALS_BUILD_TESTS=OFF
    -DEH_GLOBALS_BUILD_BENCHMARKS=OFF -DEH_GLOBALS_BUILD_DEMO=OFF)
  foreach(case IN ZIP_LISTS values choices)
    set(build ${WORK_DIR}/${case_0})
    run(${configure} -B ${build} -D${option}=${case_0})
    if(NOT output MATCHES "-- ${label}: ${case_1},")
      message(FATAL_ERROR "${case_0} did not choose ${case_1}:\n${output}")
    endif()
    run(${CMAKE_COMMAND} --build ${build} --target eh_globals eh_globals_static)
    check_libraries(${case_1} ${build}/libeh_globals.so ${build}/libeh_globals.a)
  endforeach()
  # CMake's other spellings of a boolean choose as ON and OFF do, in any
  # case; a value that is none of them is refused, not taken for OFF.
  set(spellings 1 true Yes y 0 False no N)
  set(choices ON ON ON ON OFF OFF OFF OFF)
  foreach(case IN ZIP_LISTS spellings choices)
    run(${configure} -B ${WORK_DIR}/spelling -D${option}=${case_0})
    if(NOT output MATCHES "-- ${label}: ${case_1},")
      message(FATAL_ERROR "${case_0} did not choose ${case_1}:\n${output}")
    endif()
  endforeach()
  execute_process(COMMAND ${configure} -B ${WORK_DIR}/maybe -D${option}=maybe
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0 OR NOT output MATCHES "AUTO, or ON/OFF")
    message(FATAL_ERROR "maybe was not refused:\n${output}")
  endif()
endfunction()
