# SPDX-License-Identifier: BSL-1.0

# GoogleTest and GoogleMock from Debian's sources, built for the toolchain at
# hand. With EH_GLOBALS_GOOGLETEST_PREFIX set, as the presets set it, they
# are built once per toolchain and sanitizer into a folder of that prefix and
# taken from there by every build of the same toolchain; otherwise they are
# built inside this build.
set(EH_GLOBALS_GOOGLETEST_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources")
set(EH_GLOBALS_GOOGLETEST_PREFIX "" CACHE PATH
  "where GoogleTest is built once per toolchain for the builds that share it (empty: in this build)")
# The tests declare the runtime's records themselves; keep GoogleTest from
# bringing in the platform's declarations of them.
add_compile_definitions(GTEST_HAS_CXXABI_H_=0)

if(NOT EH_GLOBALS_GOOGLETEST_PREFIX)
  # Not installed with the library: a plain variable, which its option()
  # takes under policy CMP0077, so that no cache entry of an enclosing
  # project changes.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  # GoogleTest, too, is built with link-time optimisation where the build
  # asks for it (CMAKE_INTERPROCEDURAL_OPTIMIZATION), under policy CMP0069.
  set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${EH_GLOBALS_GOOGLETEST_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  return()
endif()

# The toolchain: its C++ compiler, and the sanitizers, which GoogleTest's
# code must be instrumented for as the build's own is. Nothing else of the
# build's (link-time optimisation, a distribution's compile flags) is needed
# in GoogleTest's code, so the builds of one toolchain share one GoogleTest.
# A toolchain that wraps another (the stand-in C library's, clang's over a
# cross target's) builds GoogleTest as the one it wraps: the C++ library
# and its ABI are that toolchain's either way.
# The host's builds with another compiler (GCC 11, clang) take it as the
# host's own C++ compiler builds it, for the same reason: they all use the
# host's C++ library. Only a sanitizer's instrumentation ties GoogleTest to
# the compiler whose runtime the build links.
set(compiler ${CMAKE_CXX_COMPILER})
if(EH_GLOBALS_BASE_CXX_COMPILER)
  set(compiler ${EH_GLOBALS_BASE_CXX_COMPILER})
elseif(NOT CMAKE_CROSSCOMPILING AND NOT EH_GLOBALS_SANITIZE)
  find_program(EH_GLOBALS_HOST_CXX_COMPILER c++ REQUIRED)
  set(compiler ${EH_GLOBALS_HOST_CXX_COMPILER})
endif()
cmake_path(GET compiler FILENAME toolchain)
set(flags "")
if(EH_GLOBALS_SANITIZE)
  string(REPLACE "," "-" sanitizers ${EH_GLOBALS_SANITIZE})
  string(APPEND toolchain "-${sanitizers}")
  set(flags "-fsanitize=${EH_GLOBALS_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer")
endif()
set(toolchain_file ${CMAKE_TOOLCHAIN_FILE})
if(EH_GLOBALS_LIBC_THR_STANDIN OR EH_GLOBALS_BASE_CXX_COMPILER)
  set(toolchain_file "${EH_GLOBALS_BASE_TOOLCHAIN}")
endif()
set(configure -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_TOOLCHAIN_FILE=${toolchain_file}
  -DCMAKE_CXX_COMPILER=${compiler}
  "-DCMAKE_CXX_FLAGS=-DGTEST_HAS_CXXABI_H_=0 ${flags}"
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib)

# One folder for each way of configuring it, named after the toolchain and
# the settings' digest. Builds configured side by side: the first builds,
# the others wait for it and take what it built.
string(SHA1 settings "${configure}")
string(SUBSTRING ${settings} 0 8 settings)
set(prefix ${EH_GLOBALS_GOOGLETEST_PREFIX}/${toolchain}-${settings})
file(MAKE_DIRECTORY ${EH_GLOBALS_GOOGLETEST_PREFIX})
file(LOCK ${prefix}.lock GUARD FILE TIMEOUT 3600)
set(stamp ${prefix}/built)
if(NOT EXISTS ${stamp})
  message(STATUS "GoogleTest for ${toolchain}: building in ${prefix}")
  string(TIMESTAMP started %s)
  file(REMOVE_RECURSE ${prefix} ${prefix}-build)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${EH_GLOBALS_GOOGLETEST_DIR} -B ${prefix}-build
            ${configure} -DCMAKE_INSTALL_PREFIX=${prefix}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${prefix}-build --target install
            --parallel ${cores}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(TOUCH ${stamp})
  string(TIMESTAMP ended %s)
  math(EXPR took "${ended} - ${started}")
  message(STATUS "GoogleTest for ${toolchain}: built in ${took} s")
else()
  message(STATUS "GoogleTest for ${toolchain}: taken from ${prefix}")
endif()
file(LOCK ${prefix}.lock RELEASE)

set(GTest_DIR ${prefix}/lib/cmake/GTest CACHE PATH "GoogleTest's package"
  FORCE)
find_package(GTest CONFIG REQUIRED)
