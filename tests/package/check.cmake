# SPDX-License-Identifier: BSL-1.0

# Installs the library, moves the installation to another prefix, checks that
# it holds exactly the files it should, and builds and runs programs against
# it: consumer.cc, which calls the lookups, and no_lookups.cc, which does not,
# through the CMake package (shared and static) and through pkg-config
# (shared, and static with --static), no_lookups.cc with each link line of
# README.md's "Ways to use it" and the link line of its three steps, and the
# program of the three steps with the pkg-config line of "Ways to use it".
# Every program that takes the shared library must need it; every one linked
# with the archive must show the module as "Is it in effect?" checks it, and a
# static program without the library must not; the installed eh_globals-check
# must pass every program that runs. The scheduler of "Fibers and
# coroutines" runs with the line there and with the archive. The build folder is a package too: a
# program linked through the package's variable, found there, passes the
# check. Where pkg-config finds no module, each of README.md's pkg-config
# lines must stop and build nothing. Done for the build tree BUILD_DIR as it
# is, its libraries in LIBDIR, and for a build of SOURCE_DIR, the libraries
# alone, with the multiarch library folder lib/ARCH. On a cross target the
# programs are built with TOOLCHAIN (the build's toolchain file, with
# BASE_TOOLCHAIN the one it wraps, if any) and run through EMULATOR (where
# EMULATOR_FAULTS has STATIC_PROGRAMS, the emulator crashes every program
# linked -static: those are linked and not run), and the installation is a
# staging root made, searched and used by the lines of README.md's
# "Cross-building for a board". README.md's lines run with CXX for g++ and
# $CXX: the compiler as a line by hand runs it (a list).
#
# usage: cmake -DBUILD_DIR=... -DBUILD_TYPE=... -DLIBDIR=... -DSOURCE_DIR=...
#              -DARCH=... -DC_COMPILER=... -DCXX_COMPILER=... "-DCXX=..."
#              -DWORK_DIR=... -DCONSUMER_DIR=... -DVERSION=... [-DNM=...]
#              [-DREADELF=...] [-DTOOLCHAIN=... [-DBASE_TOOLCHAIN=...]]
#              ["-DEMULATOR=..."] ["-DEMULATOR_FAULTS=..."] -P check.cmake
cmake_minimum_required(VERSION 3.25...4.3)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/dynamic.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/readme.cmake)
if(NOT NM)
  find_program(NM nm REQUIRED)
endif()
# The check's hints read programs with the target's tools.
set(ENV{NM} ${NM})
if(READELF)
  set(ENV{READELF} ${READELF})
endif()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  ${actual}\nexpected\n  ${expected}")
  endif()
endfunction()

set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  if(BASE_TOOLCHAIN)
    list(APPEND toolchain -DEH_GLOBALS_BASE_TOOLCHAIN=${BASE_TOOLCHAIN})
  endif()
endif()
list(JOIN EMULATOR " " emulator)

# What README.md's lines name: cmake is this one, $CXX the target's compiler,
# $SRC the sources.
cmake_path(GET CMAKE_COMMAND PARENT_PATH cmake_folder)
set(ENV{PATH} "${cmake_folder}:$ENV{PATH}")
list(JOIN CXX " " cxx)
set(ENV{CXX} ${cxx})
set(ENV{SRC} ${SOURCE_DIR})

# For a program prog.o and the prefix $PREFIX: the link lines of "Ways to use
# it", the line that checks a program linked with the archive, and the lines
# of a board build.
readme_lines(ways_lines "## Ways to use it" "(flags=[^\n]* && )?g\\+\\+ ")
readme_lines(archive_check "### Is it in effect\\?" "nm ")
readme_lines(board_install "## Cross-building for a board" "DESTDIR=")
readme_lines(board_configure "## Cross-building for a board" "cmake -S app ")
readme_lines(board_link "## Cross-building for a board"
  "(export PKG_CONFIG|flags=)")
list(JOIN board_link "\n" board_link)
# The link line and the check of the three steps, their program, and the
# pkg-config line that builds it.
set(steps "## Use it in three steps")
readme_lines(use_it_link "${steps}" "g\\+\\+ ")
readme_lines(use_it_check "${steps}" "\\$PREFIX/bin/eh_globals-check ")
readme_blocks(steps_program "${steps}" c++)
list(GET ways_lines 0 pkg_config_line)
if(NOT pkg_config_line MATCHES "pkg-config")
  message(FATAL_ERROR "README.md: not a pkg-config line: ${pkg_config_line}")
endif()
# The scheduler of "Fibers and coroutines" and the line that builds and runs
# it.
set(fibers "## Fibers and coroutines")
readme_blocks(fibers_program "${fibers}" c++)
readme_lines(fibers_line "${fibers}" "[^\n]*pkg-config")

# link_command(OUT LINE SOURCE PREFIX LIBDIR): LINE with the target's
# compiler for g++, SOURCE for prog.o or prog.cc and no output named, and
# PREFIX/LIBDIR for the library folders of $PREFIX and of the staging root.
function(link_command out line source prefix libdir)
  string(REGEX REPLACE "(^|&& )g\\+\\+ " "\\1${cxx} " command
    "${line}")
  string(REGEX REPLACE " -o prog$" "" command "${command}")
  string(REGEX REPLACE "prog\\.(o|cc)" "${source}" command "${command}")
  string(REPLACE "$PREFIX/lib" "${prefix}/${libdir}" command "${command}")
  string(REPLACE "$STAGING/usr/lib/" "$STAGING/usr/${libdir}/" command
    "${command}")
  set(${out} "${command}" PARENT_SCOPE)
endfunction()

# check_archive(PROGRAM): runs the check of "Is it in effect?" for a program
# linked with the archive on PROGRAM, its output left in output.
function(check_archive program)
  string(REGEX REPLACE "^nm program" "${NM} ${program}" command
    "${archive_check}")
  run(sh -c "${command}")
  set(output "${output}" PARENT_SCOPE)
endfunction()

# expect_module(PROGRAM): fails unless that check shows PROGRAM defining the
# lookups and holding the module's record.
function(expect_module program)
  check_archive(${program})
  # A defined function is T, or D where its symbol is a descriptor in data
  # (64-bit PowerPC's ELFv1).
  foreach(symbol " [TD] __cxa_get_globals\n" " [TD] __cxa_get_globals_fast\n"
      "fallback_globals")
    if(NOT output MATCHES "${symbol}")
      message(FATAL_ERROR "${program} lacks ${symbol}")
    endif()
  endforeach()
endfunction()

# run_checked(PROGRAM [LINE]): runs PROGRAM, and the check on it, which must
# pass it, or where LINE takes the archive without the check's symbol, say so.
function(run_checked program)
  run(${EMULATOR} ${program})
  if(ARGV1 MATCHES "libeh_globals\\.a" AND NOT ARGV1 MATCHES "eh_globals_check")
    execute_process(COMMAND ${check} ${EMULATOR} ${program}
      OUTPUT_VARIABLE output ERROR_VARIABLE output)
    message("${output}")
    if(NOT output MATCHES "^eh_globals: not checked: .* not its check")
      message(FATAL_ERROR "expected the check to name its missing symbol")
    endif()
  else()
    run(${check} ${EMULATOR} ${program})
  endif()
endfunction()

# link(LINE SOURCE PROGRAM PREFIX LIBDIR): links SOURCE into PROGRAM as LINE
# links prog.o against the installation in PREFIX, its libraries in
# PREFIX/LIBDIR, runs PROGRAM and the check on it, and checks that it needs
# the shared library, or holds the module where the line takes the archive.
function(link line source program prefix libdir)
  message("${line}")
  link_command(command "${line}" ${source} ${prefix} ${libdir})
  run(sh -c "${command} -Wl,-rpath,${prefix}/${libdir} -o ${program}")
  if(line MATCHES "-static " AND STATIC_PROGRAMS IN_LIST EMULATOR_FAULTS)
    message("not run: the emulator crashes every program linked -static")
  else()
    run_checked(${program} "${line}")
  endif()
  if(line MATCHES "-static |libeh_globals\\.a")
    expect_module(${program})
  else()
    expect_needed(${program} libeh_globals.so.1)
  endif()
endfunction()

# readme_run(FOLDER PROGRAM LINE): builds PROGRAM, one of README.md's, in
# FOLDER with LINE, as a threaded program where LINE does not run it, and
# runs it through the emulator.
function(readme_run folder program line)
  file(WRITE ${folder}/prog.cc "${program}")
  link_command(command "${line}" prog.cc "" "")
  if(NOT command MATCHES "\\./prog")
    string(APPEND command " -pthread -o prog && ./prog")
  endif()
  string(REPLACE "./prog" "${emulator} ./prog" command "${command}")
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${folder}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  set(result ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# A static program that takes the C++ runtime's own lookups defines them
# too: the module's record is what the check tells apart.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(no_library ${WORK_DIR}/no_library_static)
run(${CXX} -static -pthread ${CONSUMER_DIR}/no_lookups.cc
  -o ${no_library})
check_archive(${no_library})
if(output MATCHES "fallback_globals")
  message(FATAL_ERROR "${no_library}, without the library, holds its record")
endif()

# Where pkg-config finds no module, each pkg-config line must stop before it
# links: linked, its program would take the C++ runtime's own lookups.
set(no_modules ${WORK_DIR}/no-modules)
file(MAKE_DIRECTORY ${no_modules})
set(ENV{PKG_CONFIG_LIBDIR} ${no_modules})
set(ENV{STAGING} ${no_modules})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(count 0)
foreach(line IN LISTS ways_lines board_link)
  if(line MATCHES "pkg-config")
    math(EXPR count "${count} + 1")
    set(program ${WORK_DIR}/no_module_${count})
    message("${line}")
    link_command(command "${line}" ${CONSUMER_DIR}/no_lookups.cc /prefix lib)
    execute_process(COMMAND sh -c "${command} -o ${program}"
      RESULT_VARIABLE result)
    if(result EQUAL 0 OR EXISTS ${program})
      message(FATAL_ERROR "went on without pkg-config's module: ${line}")
    endif()
  endif()
endforeach()

string(TOLOWER "${BUILD_TYPE}" config)
if(config STREQUAL "")
  set(config noconfig)
endif()

# check_install(NAME BUILD_DIR LIBDIR): installs BUILD_DIR, its libraries in
# LIBDIR, and checks the installation and the programs built against it.
function(check_install name build_dir libdir)
  set(work ${WORK_DIR}/${name})
  # On a cross target, a staging root that holds the board's prefix /usr, made
  # with the line of a board build, and then moved as a whole.
  if(TOOLCHAIN)
    set(ENV{STAGING} ${work}/installed)
    set(ENV{BUILD} ${build_dir})
    run(sh -c "${board_install}")
    set(root ${work}/moved)
    set(prefix ${root}/usr)
  else()
    run(${CMAKE_COMMAND} --install ${build_dir} --prefix ${work}/installed)
    set(prefix ${work}/moved)
  endif()
  file(RENAME ${work}/installed ${work}/moved)
  set(check ${prefix}/bin/eh_globals-check)

  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix}
    ${work}/moved/*)
  list(SORT installed)
  set(package ${libdir}/cmake/eh_globals/eh_globals)
  set(expected bin/eh_globals-check include/eh_globals/abi.h
    include/eh_globals/boost/context.h include/eh_globals/boost/coroutine2.h
    include/eh_globals/boost/fiber.h
    include/eh_globals/ehabi.h include/eh_globals/fiber.h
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

  # Searched for as a project finds it: on a cross target, whose toolchain
  # file confines the search to the roots it is given, under the staging
  # root, with the line of a board build; pkg-config searches there alone.
  set(consumer ${work}/consumer)
  if(TOOLCHAIN)
    set(ENV{STAGING} ${root})
    string(REPLACE "-S app -B app-build" "-S ${CONSUMER_DIR} -B ${consumer}"
      configure "${board_configure}")
    string(REPLACE "$SRC/cmake/powerpc-linux-gnu.cmake" "${TOOLCHAIN}"
      configure "${configure}")
    if(BASE_TOOLCHAIN)
      string(APPEND configure " -DEH_GLOBALS_BASE_TOOLCHAIN=${BASE_TOOLCHAIN}")
    endif()
    run(sh -c "${configure} -DCMAKE_BUILD_TYPE=Release")
    unset(ENV{PKG_CONFIG_LIBDIR})
    link("${board_link}" ${CONSUMER_DIR}/no_lookups.cc
      ${work}/no_lookups_board ${prefix} ${libdir})
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
    set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${libdir}/pkgconfig)
  else()
    run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
    unset(ENV{PKG_CONFIG_LIBDIR})
  endif()
  run(${CMAKE_COMMAND} --build ${consumer})
  foreach(program no_lookups_shared_file no_lookups_variable)
    run_checked(${consumer}/${program})
    expect_needed(${consumer}/${program} libeh_globals.so.1)
  endforeach()
  foreach(program consumer no_lookups)
    set(built ${consumer}/${program})
    run_checked(${built}_shared)
    expect_needed(${built}_shared libeh_globals.so.1)
    run_checked(${built}_static)
    expect_module(${built}_static)
    # Linked with what pkg-config gives, and a static program with what
    # pkg-config --static gives.
    set(source ${CONSUMER_DIR}/${program}.cc)
    set(pkg_config "flags=$(pkg-config --cflags --libs eh_globals)")
    link("${pkg_config} && g++ prog.o $flags"
      ${source} ${work}/${program}_pkgconfig ${prefix} ${libdir})
    set(pkg_config "flags=$(pkg-config --static --cflags --libs eh_globals)")
    link("${pkg_config} && g++ -static prog.o $flags"
      ${source} ${work}/${program}_pkgconfig_static ${prefix} ${libdir})
  endforeach()
  set(count 0)
  foreach(line IN LISTS ways_lines)
    math(EXPR count "${count} + 1")
    link("${line}" ${CONSUMER_DIR}/no_lookups.cc
      ${work}/no_lookups_readme_${count} ${prefix} ${libdir})
  endforeach()
  # The three steps' link line, and their check on what it linked.
  link("${use_it_link}" ${CONSUMER_DIR}/no_lookups.cc ${work}/no_lookups_use_it
    ${prefix} ${libdir})
  string(REPLACE "$PREFIX" "${prefix}" command "${use_it_check}")
  string(REGEX REPLACE " \\./prog$" " ${emulator} ${work}/no_lookups_use_it"
    command "${command}")
  run(sh -c "${command}")
  # The program of the three steps, the library found at run time through
  # LD_LIBRARY_PATH.
  file(MAKE_DIRECTORY ${work}/steps_program)
  set(ENV{LD_LIBRARY_PATH} ${prefix}/${libdir})
  readme_run(${work}/steps_program "${steps_program}" "${pkg_config_line}")
  if(NOT result EQUAL 0 OR NOT output MATCHES "ticket destroyed")
    message(FATAL_ERROR "failed (${result}): ${pkg_config_line}")
  endif()
  # The scheduler of "Fibers and coroutines" with the line there, and with
  # the archive's line of "Ways to use it": each fiber keeps its own
  # exception, and the abandoned one's is destroyed.
  set(archive_line ${ways_lines})
  list(FILTER archive_line INCLUDE REGEX "libeh_globals\\.a")
  string(REPLACE "prog.o" "-I${prefix}/include prog.cc" archive_line
    "${archive_line}")
  string(REPLACE "$PREFIX/lib" "${prefix}/${libdir}" archive_line
    "${archive_line}")
  foreach(line IN ITEMS "${fibers_line}" "${archive_line}")
    file(MAKE_DIRECTORY ${work}/fibers)
    readme_run(${work}/fibers "${fibers_program}" "${line}")
    # The program's lines end the output, after any of the link's warnings.
    if(NOT result EQUAL 0 OR NOT output MATCHES
        "(^|\n)fiber 0 rethrows ticket 0\nticket 0 destroyed\nticket 1 destroyed\n$")
      message(FATAL_ERROR "failed (${result}): ${line}")
    endif()
  endforeach()
  unset(ENV{LD_LIBRARY_PATH})
endfunction()

check_install(default ${BUILD_DIR} ${LIBDIR})

# The build folder's package, as it is there.
set(consumer ${WORK_DIR}/build-folder-consumer)
set(check ${SOURCE_DIR}/scripts/eh_globals-check)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer} ${toolchain}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -Deh_globals_DIR=${BUILD_DIR}
  -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${consumer} --target no_lookups_variable)
run_checked(${consumer}/no_lookups_variable)

set(multiarch_build ${WORK_DIR}/multiarch-build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${multiarch_build}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${toolchain}
  -DCMAKE_INSTALL_LIBDIR=lib/${ARCH}
  -DEH_GLOBALS_BUILD_TESTS=OFF -DEH_GLOBALS_BUILD_BENCHMARKS=OFF
  -DEH_GLOBALS_BUILD_DEMO=OFF)
run(${CMAKE_COMMAND} --build ${multiarch_build})
check_install(multiarch ${multiarch_build} lib/${ARCH})
