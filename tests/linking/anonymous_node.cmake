# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25...4.3)
# A runtime's version script that puts the lookups in an anonymous node beside
# its own named one, linked into a shared library with the module's OBJECTS
# by the toolchain's own linker, GNU ld: it refuses the script, naming the
# rule that README.md's "Taking the module into a runtime" gives.
#
# usage: cmake "-DCXX=..." "-DOBJECTS=..." -DWORK_DIR=... -P anonymous_node.cmake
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
execute_process(COMMAND ${CXX} -shared
  -Wl,--version-script=${WORK_DIR}/myrt.map ${OBJECTS}
  -o ${WORK_DIR}/libmyrt.so
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0 OR NOT output MATCHES "anonymous version tag cannot be combined")
  message(FATAL_ERROR "expected the link to fail on the anonymous node")
endif()
