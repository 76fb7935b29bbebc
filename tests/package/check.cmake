# SPDX-License-Identifier: BSL-1.0

# Installs the library, moves the installation to another prefix, checks that
# it holds exactly the files it should, and builds and runs programs against
# it: consumer.cc, which calls the lookups, and no_lookups.cc, which does not,
# through the CMake package (shared and static) and through pkg-config
# (shared, and static with --static), and no_lookups.cc with each link line
# of README.md's "Ways to use it". Every program that takes the shared
# library must need it. Done for the build tree BUILD_DIR as it is, its
# libraries in LIBDIR, and for a build of SOURCE_DIR, the libraries alone,
# with the multiarch library folder lib/ARCH. On a cross target the programs
# are built with TOOLCHAIN (the build's toolchain file) and run through
# EMULATOR; where EMULATOR_FAULTS has STATIC_PROGRAMS (the emulator crashes
# every program linked -static), the -static ones are linked and not run.
#
# usage: cmake -DBUILD_DIR=... -DBUILD_TYPE=... -DLIBDIR=... -DSOURCE_DIR=...
#              -DARCH=... -DC_COMPILER=... -DCXX_COMPILER=... -DWORK_DIR=...
#              -DCONSUMER_DIR=... -DVERSION=... [-DTOOLCHAIN=...] ["-DEMULATOR=..."]
#              ["-DEMULATOR_FAULTS=..."] -P check.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/dynamic.cmake)

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  ${actual}\nexpected\n  ${expected}")
  endif()
endfunction()

set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

# The link lines of README.md's "Ways to use it", for a program prog.o and
# the prefix /prefix.
file(READ ${SOURCE_DIR}/README.md readme)
string(REGEX MATCH "\n## Ways to use it\n.*" ways "${readme}")
string(REGEX REPLACE "(.)\n## .*" "\\1" ways "${ways}")
string(REGEX MATCHALL "\ng\\+\\+ [^\n]*" readme_lines "${ways}")
list(TRANSFORM readme_lines STRIP)
if(NOT readme_lines)
  message(FATAL_ERROR "README.md: no link line under \"Ways to use it\"")
endif()

# link(LINE SOURCE PROGRAM PREFIX LIBDIR): links SOURCE into PROGRAM as LINE
# links prog.o against the installation in PREFIX, its libraries in
# PREFIX/LIBDIR, runs PROGRAM, and checks that it needs the shared library
# unless the line takes the archive.
function(link line source program prefix libdir)
  message("${line}")
  string(REGEX REPLACE " +#.*$" "" command "${line}")
  string(REGEX REPLACE "^g\\+\\+ " "${CXX_COMPILER} " command "${command}")
  string(REPLACE "prog.o" "${source}" command "${command}")
  string(REPLACE "/prefix/lib" "${prefix}/${libdir}" command "${command}")
  run(sh -c "${command} -Wl,-rpath,${prefix}/${libdir} -o ${program}")
  if(line MATCHES "-static " AND STATIC_PROGRAMS IN_LIST EMULATOR_FAULTS)
    message("not run: the emulator crashes every program linked -static")
  else()
    run(${EMULATOR} ${program})
  endif()
  if(NOT line MATCHES "-static |libeh_globals\\.a")
    expect_needed(${program} libeh_globals.so.1)
  endif()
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
    ${libdir}/libeh_globals.so.1 ${libdir}/libeh_globals.so.${VERSION}
    ${libdir}/pkgconfig/eh_globals.pc share/doc/eh_globals/LICENSE)
  expect("installed files" "${installed}" "${expected}")
  file(READ_SYMLINK ${prefix}/${libdir}/libeh_globals.so link)
  expect("development link" "${link}" libeh_globals.so.1)
  file(READ_SYMLINK ${prefix}/${libdir}/libeh_globals.so.1 link)
  expect("SONAME link" "${link}" libeh_globals.so.${VERSION})
  dynamic_entries(soname ${prefix}/${libdir}/libeh_globals.so.${VERSION}
    "Library soname")
  expect("SONAME" "${soname}" libeh_globals.so.1)

  # Searched for as a project finds it, but under a toolchain file that
  # restricts the search to the target's root: named by its folder there.
  if(TOOLCHAIN)
    set(find -Deh_globals_DIR=${prefix}/${libdir}/cmake/eh_globals)
  else()
    set(find -DCMAKE_PREFIX_PATH=${prefix})
  endif()
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/consumer ${find}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    ${toolchain})
  run(${CMAKE_COMMAND} --build ${work}/consumer)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
  run(${EMULATOR} ${work}/consumer/no_lookups_shared_file)
  expect_needed(${work}/consumer/no_lookups_shared_file libeh_globals.so.1)
  foreach(program consumer no_lookups)
    set(built ${work}/consumer/${program})
    run(${EMULATOR} ${built}_shared)
    expect_needed(${built}_shared libeh_globals.so.1)
    run(${EMULATOR} ${built}_static)
    # Linked with what pkg-config gives, and a static program with what
    # pkg-config --static gives.
    set(source ${CONSUMER_DIR}/${program}.cc)
    link("g++ prog.o $(pkg-config --cflags --libs eh_globals)"
      ${source} ${work}/${program}_pkgconfig ${prefix} ${libdir})
    link("g++ -static prog.o $(pkg-config --static --cflags --libs eh_globals)"
      ${source} ${work}/${program}_pkgconfig_static ${prefix} ${libdir})
  endforeach()
  set(count 0)
  foreach(line IN LISTS readme_lines)
    math(EXPR count "${count} + 1")
    link("${line}" ${CONSUMER_DIR}/no_lookups.cc
      ${work}/no_lookups_readme_${count} ${prefix} ${libdir})
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
check_install(default ${BUILD_DIR} ${LIBDIR})

set(multiarch_build ${WORK_DIR}/multiarch-build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${multiarch_build}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${toolchain}
  -DCMAKE_INSTALL_LIBDIR=lib/${ARCH}
  -DEH_GLOBALS_BUILD_TESTS=OFF -DEH_GLOBALS_BUILD_BENCHMARKS=OFF
  -DEH_GLOBALS_BUILD_DEMO=OFF)
run(${CMAKE_COMMAND} --build ${multiarch_build})
check_install(multiarch ${multiarch_build} lib/${ARCH})
