# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25...4.3)
# A runtime's version script that puts the lookups in an anonymous node beside
# its own named one, linked into a shared library with the module's OBJECTS:
# GNU ld and lld refuse the script, gold accepts it and leaves the lookups
# local. Either way no library comes of it that exports them, which is why
# README.md's "Taking the module into a runtime" names their node.
#
# usage: cmake "-DCXX=..." "-DFLAGS=..." "-DOBJECTS=..." -DNM=... -DWORK_DIR=...
#              -P anonymous_node.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/myrt.map "{
  global:
    __cxa_get_globals;
    __cxa_get_globals_fast;
};
MYRT_1 {
  global:
    myrt_*;
  local:
    *;
};
")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(library ${WORK_DIR}/libmyrt.so)
execute_process(COMMAND ${CXX} ${flags} -shared
  -Wl,--version-script=${WORK_DIR}/myrt.map ${OBJECTS} -o ${library}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  message("refused by the linker")
  return()
endif()
execute_process(COMMAND ${NM} --dynamic --defined-only ${library}
  OUTPUT_VARIABLE exported COMMAND_ERROR_IS_FATAL ANY)
if(exported MATCHES "__cxa_get_globals")
  message(FATAL_ERROR "${library} exports the lookups:\n${exported}")
endif()
message("linked, the lookups left local")
