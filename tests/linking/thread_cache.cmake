# SPDX-License-Identifier: BSL-1.0
# Checks that the libraries hold thread-local storage exactly when the build
# caches each thread's record: the shared library a TLS segment, the
# archive's member a .tbss section (where the member is machine code, not
# intermediate code alone). Without the cache, neither holds any.
#
# usage: cmake -DREADELF=... -DCHOICE=ON|OFF [-DSHARED_CHOICE=ON|OFF]
#              -DSHARED=lib.so -DARCHIVE=lib.a -P thread_cache.cmake
# (SHARED_CHOICE, the shared library's, where it differs from the archive's
# CHOICE)
#    or: cmake -DREADELF=... -DSOURCE_DIR=... -DWORK_DIR=... -P thread_cache.cmake
# The second form configures and builds the libraries with each value of
# EH_GLOBALS_THREAD_CACHE on a host that has thread-local storage, and checks
# the choice configure prints and the libraries it built.
include(${CMAKE_CURRENT_LIST_DIR}/each_choice.cmake)

function(check_libraries cache shared archive)
  set(shared_cache ${cache})
  if(DEFINED SHARED_CHOICE)
    set(shared_cache ${SHARED_CHOICE})
  endif()
  run(${READELF} -lW ${shared})
  string(REGEX MATCH "\n +TLS " shared_tls "${output}")
  run(${READELF} -SW ${archive})
  string(REGEX MATCH "\\.tbss" archive_tls "${output}")
  string(REGEX MATCH "\\.text" archive_code "${output}")
  if(shared_cache AND NOT shared_tls)
    message(FATAL_ERROR "${shared} has no TLS segment, with the cache")
  elseif(NOT shared_cache AND shared_tls)
    message(FATAL_ERROR "${shared} holds thread-local storage, without the cache")
  endif()
  if(cache AND archive_code AND NOT archive_tls)
    message(FATAL_ERROR "${archive} has no .tbss section, with the cache")
  elseif(NOT cache AND archive_tls)
    message(FATAL_ERROR "${archive} holds thread-local storage, without the cache")
  endif()
  message("${shared}, ${archive}: thread-local storage as the cache "
    "${shared_cache} and ${cache} make them")
endfunction()

if(NOT SOURCE_DIR)
  check_libraries(${CHOICE} ${SHARED} ${ARCHIVE})
  return()
endif()

check_each_choice(EH_GLOBALS_THREAD_CACHE "Thread cache")
