# SPDX-License-Identifier: BSL-1.0

# Installs the library, moves the installation to another prefix, checks that
# it holds exactly the files it should, and builds and runs the consumer
# project against it: through the CMake package (shared and static) and
# through pkg-config (shared, and static with --static). Done for the build tree BUILD_DIR as it is, its
# libraries in LIBDIR, and for a build of SOURCE_DIR, the libraries alone,
# with the multiarch library folder lib/ARCH.
#
# usage: cmake -DBUILD_DIR=... -DBUILD_TYPE=... -DLIBDIR=... -DSOURCE_DIR=...
#              -DARCH=... -DC_COMPILER=... -DCXX_COMPILER=... -DWORK_DIR=...
#              -DCONSUMER_DIR=... -P check.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  ${actual}\nexpected\n  ${expected}")
  endif()
endfunction()

# The dynamic section entries of ELF file FILE that readelf labels LABEL.
find_program(READELF readelf REQUIRED)
function(dynamic_entries out file label)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "${label}: \\[[^]]*\\]" entries "${dynamic}")
  list(TRANSFORM entries REPLACE "^.*\\[(.*)\\]$" "\\1")
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

string(TOLOWER "${BUILD_TYPE}" config)
if(config STREQUAL "")
  set(config noconfig)
endif()

function(check_install name build_dir libdir)
  set(work ${WORK_DIR}/${name})
  run(${CMAKE_COMMAND} --install ${build_dir} --prefix ${work}/installed)
  file(RENAME ${work}/installed ${work}/moved)
  set(prefix ${work}/moved)

  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix}
    ${prefix}/*)
  list(SORT installed)
  set(package ${libdir}/cmake/eh_globals/eh_globals)
  set(expected include/eh_globals/abi.h
    ${package}-config-version.cmake ${package}-config.cmake
    ${package}-targets-${config}.cmake ${package}-targets.cmake
    ${libdir}/libeh_globals.a ${libdir}/libeh_globals.so
    ${libdir}/libeh_globals.so.1 ${libdir}/libeh_globals.so.1.0.0
    ${libdir}/pkgconfig/eh_globals.pc share/doc/eh_globals/LICENSE)
  expect("installed files" "${installed}" "${expected}")
  file(READ_SYMLINK ${prefix}/${libdir}/libeh_globals.so link)
  expect("development link" "${link}" libeh_globals.so.1)
  file(READ_SYMLINK ${prefix}/${libdir}/libeh_globals.so.1 link)
  expect("SONAME link" "${link}" libeh_globals.so.1.0.0)
  dynamic_entries(soname ${prefix}/${libdir}/libeh_globals.so.1.0.0
    "Library soname")
  expect("SONAME" "${soname}" libeh_globals.so.1)

  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  run(${CMAKE_COMMAND} --build ${work}/consumer)
  run(${work}/consumer/consumer_shared)
  run(${work}/consumer/consumer_static)
  dynamic_entries(needed ${work}/consumer/consumer_shared "Shared library")
  if(NOT libeh_globals.so.1 IN_LIST needed)
    message(FATAL_ERROR "consumer_shared needs ${needed}, not the SONAME")
  endif()

  set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
  execute_process(COMMAND pkg-config --cflags --libs eh_globals
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX_COMPILER} ${CONSUMER_DIR}/consumer.cc ${flags}
    -o ${work}/consumer_pkgconfig)
  set(ENV{LD_LIBRARY_PATH} ${prefix}/${libdir})
  run(${work}/consumer_pkgconfig)
  # A static program, linked with what pkg-config --static gives.
  execute_process(COMMAND pkg-config --static --cflags --libs eh_globals
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX_COMPILER} -static ${CONSUMER_DIR}/consumer.cc ${flags}
    -o ${work}/consumer_pkgconfig_static)
  run(${work}/consumer_pkgconfig_static)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
check_install(default ${BUILD_DIR} ${LIBDIR})

set(multiarch_build ${WORK_DIR}/multiarch-build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${multiarch_build}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_INSTALL_LIBDIR=lib/${ARCH}
  -DEH_GLOBALS_BUILD_TESTS=OFF -DEH_GLOBALS_BUILD_BENCHMARKS=OFF
  -DEH_GLOBALS_BUILD_DEMO=OFF)
run(${CMAKE_COMMAND} --build ${multiarch_build})
check_install(multiarch ${multiarch_build} lib/${ARCH})
