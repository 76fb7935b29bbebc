# SPDX-License-Identifier: BSL-1.0

# Builds the archive for the board with the lines of README.md's "Bare
# metal and RTOS boards", as they stand there: by hand (MODE hand), with the
# board's compiler and flags for c++ and its ar, into OUTPUT, which the
# board cases link as a board builder's program would; or by its CMake lines
# (MODE cmake), $BUILD-m3 a folder of its own, which must give the archive
# alone, no shared library.
#
# usage: cmake -DMODE=hand "-DCXX=..." -DAR=... -DSOURCE_DIR=... -DOUTPUT=...
#              -P as_written.cmake
#        cmake -DMODE=cmake -DSOURCE_DIR=... -DWORK_DIR=... -P as_written.cmake
# CXX: the board's C++ compiler and its flags, a list.
cmake_minimum_required(VERSION 3.25...4.3)
include(${CMAKE_CURRENT_LIST_DIR}/../support/readme.cmake)
readme_blocks(block "## Bare metal and RTOS boards" sh)
string(REPLACE "\n" ";" lines "${block}")
if(MODE STREQUAL cmake)
  file(REMOVE_RECURSE ${WORK_DIR})
  set(ran 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^cmake ")
      continue()
    endif()
    string(REPLACE "$SRC" "${SOURCE_DIR}" line "${line}")
    string(REPLACE "$BUILD-m3" "${WORK_DIR}" line "${line}")
    string(REGEX REPLACE "^cmake " "" line "${line}")
    message("cmake ${line}")
    separate_arguments(command UNIX_COMMAND "${line}")
    execute_process(COMMAND ${CMAKE_COMMAND} ${command}
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR ran "${ran} + 1")
  endforeach()
  file(GLOB shared ${WORK_DIR}/*.so*)
  if(NOT ran EQUAL 2 OR NOT EXISTS ${WORK_DIR}/libeh_globals.a OR shared)
    message(FATAL_ERROR "README.md: ${ran} CMake lines, not 2, or not the "
      "archive alone in ${WORK_DIR}")
  endif()
  return()
endif()
cmake_path(GET OUTPUT PARENT_PATH folder)
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder})
list(JOIN CXX " " cxx)
set(ran 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(c\\+\\+|ar) ")
    continue()
  endif()
  string(REGEX REPLACE "^c\\+\\+ " "${cxx} " line "${line}")
  string(REGEX REPLACE "^ar " "${AR} " line "${line}")
  string(REPLACE "$SRC" "${SOURCE_DIR}" line "${line}")
  message("${line}")
  separate_arguments(command UNIX_COMMAND "${line}")
  execute_process(COMMAND ${command} WORKING_DIRECTORY ${folder}
    COMMAND_ERROR_IS_FATAL ANY)
  math(EXPR ran "${ran} + 1")
endforeach()
if(NOT ran EQUAL 2 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "README.md: ${ran} lines by hand, not 2, or no ${OUTPUT}")
endif()
