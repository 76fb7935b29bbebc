# SPDX-License-Identifier: BSL-1.0

# Builds the archive for the board by hand with the lines of README.md's
# "Bare metal and RTOS boards", as they stand there, with the board's
# compiler and flags for c++ and its ar: OUTPUT, which the board cases link
# as a board builder's program would.
#
# usage: cmake "-DCXX=..." -DAR=... -DSOURCE_DIR=... -DOUTPUT=...
#              -P as_written.cmake
# CXX: the board's C++ compiler and its flags, a list.
cmake_minimum_required(VERSION 3.25...4.3)
include(${CMAKE_CURRENT_LIST_DIR}/../support/readme.cmake)
readme_blocks(block "## Bare metal and RTOS boards" sh)
string(REPLACE "\n" ";" lines "${block}")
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
if(NOT ran EQUAL 3 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "README.md: ${ran} lines by hand, not 3, or no ${OUTPUT}")
endif()
