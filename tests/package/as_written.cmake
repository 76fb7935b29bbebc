# SPDX-License-Identifier: BSL-1.0

# Runs the shell blocks of one of README.md's sections as a reader runs them,
# one after the other and word for word, and checks that the program they
# build, the README's prog.cc, printed "ticket destroyed":
#
# - steps: "Use it in three steps", in a copy of the sources with prog.cc
#   saved at its top, HOME a folder of its own (the steps install under it);
# - board: "Cross-building for a board", for 32-bit PowerPC, with the names
#   it defines set: SRC the sources, BUILD and STAGING folders of its own,
#   CXX the target's compiler, TARGET_ROOT the emulator's target root; the
#   board's project app is the package test's consumer.
#
# usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DSECTION=steps|board
#              [-DCXX=... -DTARGET_ROOT=...] -P as_written.cmake
cmake_minimum_required(VERSION 3.25...4.3)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/readme.cmake)

set(heading_steps "## Use it in three steps")
set(heading_board "## Cross-building for a board")
readme_blocks(program "${heading_steps}" c++)
readme_blocks(script "${heading_${SECTION}}" sh)

# The lines name the tools as a reader's shell finds them: cmake is this one.
cmake_path(GET CMAKE_COMMAND PARENT_PATH cmake_folder)
set(ENV{PATH} "${cmake_folder}:$ENV{PATH}")
unset(ENV{CC})
unset(ENV{CXX})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_LIBDIR})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

file(REMOVE_RECURSE ${WORK_DIR})
if(SECTION STREQUAL steps)
  # The sources as a clone has them: no build folder, no repository.
  set(folder ${WORK_DIR}/src)
  file(GLOB sources LIST_DIRECTORIES true ${SOURCE_DIR}/*)
  list(REMOVE_ITEM sources ${SOURCE_DIR}/build ${SOURCE_DIR}/.git)
  file(COPY ${sources} DESTINATION ${folder})
  file(MAKE_DIRECTORY ${WORK_DIR}/home)
  set(ENV{HOME} ${WORK_DIR}/home)
elseif(SECTION STREQUAL board)
  set(folder ${WORK_DIR})
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/consumer/ DESTINATION ${folder}/app)
  set(ENV{SRC} ${SOURCE_DIR})
  set(ENV{BUILD} ${WORK_DIR}/build)
  set(ENV{STAGING} ${WORK_DIR}/staging)
  set(ENV{CXX} ${CXX})
  set(ENV{TARGET_ROOT} ${TARGET_ROOT})
else()
  message(FATAL_ERROR "SECTION: steps or board, not ${SECTION}")
endif()
file(WRITE ${folder}/prog.cc "${program}")

file(WRITE ${WORK_DIR}/section.sh "set -ex\ncd ${folder}\n${script}")
run(sh ${WORK_DIR}/section.sh)
if(NOT output MATCHES "\nticket destroyed\n")
  message(FATAL_ERROR "${heading_${SECTION}}: prog did not destroy its ticket")
endif()
