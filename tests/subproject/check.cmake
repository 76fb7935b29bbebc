# SPDX-License-Identifier: BSL-1.0

# Builds the parent project in this folder, taking the library in from
# SOURCE_DIR with add_subdirectory, with FetchContent, and with
# add_subdirectory into a parent that turns link-time optimisation on for its
# whole build, and runs its tests: they pass, they are the parent's own only,
# and none of the library's tests, benchmarks or demo was configured.
#
# usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P check.cmake
cmake_minimum_required(VERSION 3.25...4.3)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
# Each case: how the parent takes the library in, the parent's own settings.
set(cases add_subdirectory FetchContent
  "add_subdirectory -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON")
foreach(case IN LISTS cases)
  separate_arguments(settings UNIX_COMMAND "${case}")
  list(POP_FRONT settings mode)
  string(MAKE_C_IDENTIFIER "${case}" name)
  set(build ${WORK_DIR}/${name})
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build}
    -DPARENT_TAKES_IN=${mode} -DPARENT_EH_GLOBALS_DIR=${SOURCE_DIR}
    ${settings})
  run(${CMAKE_COMMAND} --build ${build} --parallel)
  run(${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)

  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} -N
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${listing}")
  list(TRANSFORM tests REPLACE "^Test +#[0-9]+: " "")
  set(expected)
  foreach(program consumer no_lookups)
    list(APPEND expected parent_${program}.shared parent_${program}.static
      parent_${program}.needed)
  endforeach()
  list(APPEND expected parent_no_lookups.shared_file
    parent_no_lookups.shared_file_needed)
  if(NOT tests STREQUAL expected)
    message(FATAL_ERROR "${case}: ctest -N lists ${tests}")
  endif()
  foreach(part tests bench demo)
    if(EXISTS ${build}/eh_globals/${part})
      message(FATAL_ERROR "${case}: the library's ${part} were configured")
    endif()
  endforeach()
  message("${case}: the parent's tests alone, passed")
endforeach()
