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

# The toolchain: its C++ compiler, and what GoogleTest's code is compiled
# with as the build's own is: the sanitizers, link-time optimisation, the
# build's compile flags (a distribution's, say). A toolchain that wraps
# another (the stand-in C library's) builds GoogleTest as the one it wraps.
cmake_path(GET CMAKE_CXX_COMPILER FILENAME toolchain)
set(flags "${CMAKE_CXX_FLAGS}")
if(EH_GLOBALS_SANITIZE)
  string(REPLACE "," "-" sanitizers ${EH_GLOBALS_SANITIZE})
  string(APPEND toolchain "-${sanitizers}")
  string(APPEND flags " -fsanitize=${EH_GLOBALS_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer")
endif()
if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  string(APPEND toolchain "-lto")
endif()
if(CMAKE_CXX_FLAGS)
  string(SHA1 flags_id "${CMAKE_CXX_FLAGS}")
  string(SUBSTRING ${flags_id} 0 8 flags_id)
  string(APPEND toolchain "-${flags_id}")
endif()
set(toolchain_file ${CMAKE_TOOLCHAIN_FILE})
if(DEFINED EH_GLOBALS_BASE_TOOLCHAIN)
  set(toolchain_file ${EH_GLOBALS_BASE_TOOLCHAIN})
endif()
set(prefix ${EH_GLOBALS_GOOGLETEST_PREFIX}/${toolchain})
set(configure ${CMAKE_COMMAND} -S ${EH_GLOBALS_GOOGLETEST_DIR}
  -B ${prefix}-build -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_TOOLCHAIN_FILE=${toolchain_file}
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=-DGTEST_HAS_CXXABI_H_=0 ${flags}"
  -DCMAKE_POLICY_DEFAULT_CMP0069=NEW
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=${CMAKE_INTERPROCEDURAL_OPTIMIZATION}
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX=${prefix}
  -DCMAKE_INSTALL_LIBDIR=lib)

# Builds of one toolchain configured side by side: the first builds, the
# others wait for it and take what it built. The stamp holds the command that
# configured the build, so that another toolchain setting builds it anew.
file(MAKE_DIRECTORY ${EH_GLOBALS_GOOGLETEST_PREFIX})
file(LOCK ${prefix}.lock GUARD FILE TIMEOUT 3600)
set(stamp ${prefix}/configured-by)
if(EXISTS ${stamp})
  file(READ ${stamp} built_by)
endif()
if(NOT built_by STREQUAL "${configure}")
  message(STATUS "GoogleTest for ${toolchain}: building in ${prefix}")
  string(TIMESTAMP started %s)
  file(REMOVE_RECURSE ${prefix} ${prefix}-build)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(COMMAND ${configure} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${prefix}-build --target install
            --parallel ${cores}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${stamp} "${configure}")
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
