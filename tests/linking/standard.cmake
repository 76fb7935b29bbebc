# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25...4.3)
# The module compiled by hand under each standard a runtime's build may give
# it: C++11 and C++14, GNU's dialects too, compile; C++17 and later, where its
# throw() would mean noexcept, stop the build with a line that names the fix.
#
# usage: cmake "-DCXX=..." -DSOURCE_DIR=... -P standard.cmake
set(compiles c++11 c++14 gnu++14)
set(stops c++17 gnu++17 c++20)
foreach(standard IN LISTS compiles stops)
  execute_process(COMMAND ${CXX} -std=${standard} -fsyntax-only
    -DEH_GLOBALS_PLATFORM_LAYER=1 -I${SOURCE_DIR}/runtime
    -I${SOURCE_DIR}/platform ${SOURCE_DIR}/runtime/eh_globals.cc
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(standard IN_LIST compiles AND NOT result EQUAL 0)
    message(FATAL_ERROR "-std=${standard} does not compile:\n${output}")
  elseif(standard IN_LIST stops AND
         (result EQUAL 0 OR NOT output MATCHES "compile with -std=c\\+\\+14"))
    message(FATAL_ERROR "-std=${standard} does not stop naming the fix:\n${output}")
  endif()
  message("-std=${standard}: ${result}")
endforeach()
