# SPDX-License-Identifier: BSL-1.0

# Builds the libraries by hand with the lines of README.md's "Building
# without CMake", as they stand there, for one kind of C library, and runs
# without_cmake.cc against each, and the check on it. On a C library that
# lacks the entry points, also compiles the unit with no definition at all
# and checks that it calls what the line for that kind calls on glibc (GLIBC
# true), and that it stops with its #error elsewhere. A program linked with
# -leh_globals from the build folder needs the shared library. The shared
# library holds thread-local storage exactly when its line asks for the
# thread cache.
#
# usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DKIND=lacks|has "-DCXX=..."
#              -DAR=... -DNM=... -DREADELF=... "-DEMULATOR=..."
#              "-DLIBRARIES=..." -DGLIBC=ON|OFF -DPPC32=ON|OFF
#              -P without_cmake.cmake
# CXX: the C++ compiler and its options, a list. LIBRARIES: what every
# program of this toolchain links beside its own (the C library's stand-in,
# where it offers the entry points).
cmake_minimum_required(VERSION 3.25...4.3)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/dynamic.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/readme.cmake)

# The README's lines: those under the comment for KIND, then those for either.
readme_blocks(block "## Building without CMake" sh)
string(REPLACE "\n" ";" lines "${block}")
set(heading_lacks "# On a C library that lacks")
set(heading_has "# On a C library that has them")
set(heading_either "# Then, on either")
set(commands)
set(taking OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    string(FIND "${line}" "${heading_${KIND}}" kind_at)
    string(FIND "${line}" "${heading_either}" either_at)
    if(kind_at EQUAL 0 OR either_at EQUAL 0)
      set(taking ON)
    else()
      set(taking OFF)
    endif()
  elseif(taking AND line)
    list(APPEND commands "${line}")
  endif()
endforeach()
list(LENGTH commands count)
if(NOT count EQUAL 6)
  message(FATAL_ERROR "README.md: ${count} lines for ${KIND}, not 6:\n${block}")
endif()

# The lines run in a build folder of their own, WORK_DIR; $SRC in them is the
# top of the sources, here a copy beside it.
file(REMOVE_RECURSE ${WORK_DIR} ${WORK_DIR}-sources)
file(COPY ${SOURCE_DIR}/runtime ${SOURCE_DIR}/platform
  DESTINATION ${WORK_DIR}-sources)
file(MAKE_DIRECTORY ${WORK_DIR})
# run_line(LINE [RESULT]): runs a README line in WORK_DIR, with the target's
# tools; fails on an error, or sets RESULT to its output where given and the
# line fails.
function(run_line line)
  # On 32-bit PowerPC the module's lines take -fpic, as the README says.
  if(PPC32 AND line MATCHES "runtime/eh_globals.cc")
    string(REPLACE " -fPIC " " -fpic " line "${line}")
  endif()
  list(JOIN CXX " " cxx)
  string(REGEX REPLACE "^c\\+\\+ " "${cxx} " line "${line}")
  string(REGEX REPLACE "^ar " "${AR} " line "${line}")
  string(REPLACE "$SRC" "${WORK_DIR}-sources" line "${line}")
  separate_arguments(line UNIX_COMMAND "${line}")
  execute_process(COMMAND ${line} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(ARGC GREATER 1 AND NOT result EQUAL 0)
    set(${ARGV1} "${output}" PARENT_SCOPE)
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${line}\n${output}")
  endif()
endfunction()
foreach(line IN LISTS commands)
  message("${line}")
  run_line("${line}")
endforeach()

separate_arguments(libraries UNIX_COMMAND "${LIBRARIES}")
set(program ${CMAKE_CURRENT_LIST_DIR}/without_cmake.cc)
# Linked from the build folder as -leh_globals, which takes the development
# link libeh_globals.so ahead of the archive beside it: needed by the program.
execute_process(COMMAND ${CXX} -O2 -I${WORK_DIR}-sources/runtime ${program}
  -pthread -L. -leh_globals -Wl,-rpath,${WORK_DIR} ${libraries} -o with_shared
  WORKING_DIRECTORY ${WORK_DIR} COMMAND_ERROR_IS_FATAL ANY)
expect_needed(${WORK_DIR}/with_shared libeh_globals.so.1)
run(${CXX} -O2 -I${WORK_DIR}-sources/runtime ${program} -pthread
  -Wl,--undefined=__cxa_get_globals,--undefined=eh_globals_check
  ${WORK_DIR}/libeh_globals.a ${libraries} -o ${WORK_DIR}/with_archive)
# Each program runs, and the check finds the lookups its C++ runtime reaches
# to be the libraries', reading the programs with the target's tools.
set(ENV{NM} ${NM})
set(ENV{READELF} ${READELF})
foreach(linked with_shared with_archive)
  run(${EMULATOR} ${WORK_DIR}/${linked})
  run(${SOURCE_DIR}/scripts/eh_globals-check ${EMULATOR} ${WORK_DIR}/${linked})
endforeach()

list(GET commands 0 line)
run(${READELF} -lW ${WORK_DIR}/libeh_globals.so.1)
if(line MATCHES "-DEH_GLOBALS_THREAD_CACHE=1" AND NOT output MATCHES "\n +TLS ")
  message(FATAL_ERROR "the line asks for the thread cache; the library has no TLS segment")
elseif(NOT line MATCHES "-DEH_GLOBALS_THREAD_CACHE=1" AND output MATCHES "\n +TLS ")
  message(FATAL_ERROR "the line builds no thread cache; the library has a TLS segment")
endif()

if(KIND STREQUAL lacks)
  list(GET commands 0 line)
  string(REPLACE "-DEH_GLOBALS_PLATFORM_LAYER=1 " "" line "${line}")
  string(REPLACE "-o eh_globals.o" "-o eh_globals_default.o" line "${line}")
  message("${line}")
  if(NOT GLIBC)
    set(refused "")
    run_line("${line}" refused)
    if(NOT refused MATCHES "define EH_GLOBALS_PLATFORM_LAYER")
      message(FATAL_ERROR "with no definition the unit compiled, not on glibc")
    endif()
    message("with no definition the unit stops: not on glibc")
    return()
  endif()
  run_line("${line}")
  foreach(object eh_globals eh_globals_default)
    execute_process(COMMAND ${NM} -u ${WORK_DIR}/${object}.o
      OUTPUT_VARIABLE ${object} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  if(NOT eh_globals_default STREQUAL eh_globals)
    message(FATAL_ERROR "with no definition the unit calls\n${eh_globals_default}"
      "not what EH_GLOBALS_PLATFORM_LAYER=1 makes it call:\n${eh_globals}")
  endif()
endif()
