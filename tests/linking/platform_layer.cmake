# SPDX-License-Identifier: BSL-1.0

# Checks what the libraries hold of the thread-specific-data functions the
# module calls. Without the platform layer these are the C library's entry
# points, and neither library references any of their POSIX counterparts.
# With it they are those counterparts, and neither library defines or
# references any entry point. Neither library defines what it calls; the
# shared library references it weakly, the archive's member strongly, so that
# a static program takes it out of the C library's archive.
#
# usage: cmake -DNM=nm -DLAYER=ON|OFF -DSHARED=lib.so -DARCHIVE=lib.a
#              -DHEADER=platform/libc_thr.h -P platform_layer.cmake
#    or: cmake -DNM=nm -DSOURCE_DIR=... -DWORK_DIR=... -P platform_layer.cmake
# The second form configures and builds the libraries with each value of
# EH_GLOBALS_PLATFORM_LAYER on a host whose C library lacks the entry points,
# and checks the choice configure prints and the libraries it built.
if(SOURCE_DIR)
  set(HEADER ${SOURCE_DIR}/platform/libc_thr.h)
endif()
# The header's table: X(result, entry point, POSIX counterpart, parameters).
set(entry "X\\([^,]+, *(__libc_thr_[a-z]+), *([a-z_]+)")
file(READ ${HEADER} header)
string(REGEX MATCHALL "${entry}" pairs "${header}")
list(TRANSFORM pairs REPLACE "${entry}" "\\1" OUTPUT_VARIABLE entry_points)
list(TRANSFORM pairs REPLACE "${entry}" "\\2" OUTPUT_VARIABLE counterparts)
list(LENGTH pairs count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "${HEADER}: ${count} entry points in the table, not 4")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

# Fails unless LIBRARY's symbols (nm gives a defined one its address, an
# undefined one U, or w when weak) match, for every name, KIND: "w" or "U" for
# a reference of that binding, NONE for no mention at all.
function(expect library kind)
  run(${NM} ${library})
  foreach(name IN LISTS ARGN)
    string(REGEX MATCH "\n[0-9a-f ]+ ([A-Za-z]) ${name}(@[^\n]*)?\n" found
      "\n${output}")
    if(kind STREQUAL NONE AND found)
      message(FATAL_ERROR "${library} holds ${name}:${found}")
    elseif(NOT kind STREQUAL NONE AND NOT CMAKE_MATCH_1 STREQUAL kind)
      message(FATAL_ERROR "${library} does not reference ${name} as ${kind}")
    endif()
  endforeach()
endfunction()

function(check_libraries layer shared archive)
  set(called ${entry_points})
  set(others ${counterparts})
  if(layer)
    set(called ${counterparts})
    set(others ${entry_points})
  endif()
  expect(${shared} w ${called})
  expect(${archive} U ${called})
  expect(${shared} NONE ${others})
  expect(${archive} NONE ${others})
  message("${shared}, ${archive}: as the layer ${layer} makes them")
endfunction()

if(NOT SOURCE_DIR)
  check_libraries(${LAYER} ${SHARED} ${ARCHIVE})
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(modes AUTO ON OFF)
set(choices ON ON OFF)
foreach(case IN ZIP_LISTS modes choices)
  set(mode ${case_0})
  set(choice ${case_1})
  set(build ${WORK_DIR}/${mode})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DEH_GLOBALS_BUILD_TESTS=OFF
    -DEH_GLOBALS_BUILD_BENCHMARKS=OFF -DEH_GLOBALS_BUILD_DEMO=OFF
    -DEH_GLOBALS_PLATFORM_LAYER=${mode})
  if(NOT output MATCHES "-- Platform layer: ${choice},")
    message(FATAL_ERROR "${mode} did not choose ${choice}:\n${output}")
  endif()
  run(${CMAKE_COMMAND} --build ${build} --target eh_globals eh_globals_static)
  check_libraries(${choice} ${build}/libeh_globals.so ${build}/libeh_globals.a)
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/YES
          -DEH_GLOBALS_BUILD_TESTS=OFF -DEH_GLOBALS_PLATFORM_LAYER=YES
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "AUTO, ON or OFF")
  message(FATAL_ERROR "YES was not refused:\n${output}")
endif()
