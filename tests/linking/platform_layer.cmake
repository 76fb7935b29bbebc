# SPDX-License-Identifier: BSL-1.0

# Checks what the libraries hold of the thread-specific-data functions the
# module calls. Without the platform layer these are the C library's entry
# points, and neither library references any of their POSIX counterparts.
# With it they are those counterparts, and neither library defines or
# references any entry point. Neither library defines what it calls; the
# shared library references it weakly, the archive's member strongly, so that
# a static program takes it out of the C library's archive.
#
# usage: cmake -DNM=nm -DCHOICE=ON|OFF -DSHARED=lib.so -DARCHIVE=lib.a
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

include(${CMAKE_CURRENT_LIST_DIR}/each_choice.cmake)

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
  check_libraries(${CHOICE} ${SHARED} ${ARCHIVE})
  return()
endif()

check_each_choice(EH_GLOBALS_PLATFORM_LAYER "Platform layer")
