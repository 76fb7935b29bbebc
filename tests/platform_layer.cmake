# Checks what the libraries hold of the thread-specific-data entry points.
# With the platform layer, both define all four. Without it, neither defines
# any: the module references them weakly, for the C library's to bind, and
# references none of the thread library's key functions.
#
# usage: cmake -DNM=nm -DLAYER=ON|OFF -DLIBRARIES=lib;... -P platform_layer.cmake
#    or: cmake -DNM=nm -DSOURCE_DIR=... -DWORK_DIR=... -P platform_layer.cmake
# The second form configures and builds the libraries with each value of
# EH_GLOBALS_PLATFORM_LAYER on a host whose C library lacks the entry points,
# and checks the choice configure prints and the libraries it built.

set(entry_points __libc_thr_keycreate __libc_thr_keydelete
  __libc_thr_getspecific __libc_thr_setspecific)
set(key_functions pthread_key_create pthread_key_delete
  pthread_getspecific pthread_setspecific)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# nm gives a defined symbol its address, an undefined one none.
function(check_libraries layer)
  foreach(library IN LISTS ARGN)
    run(${NM} ${library})
    set(symbols "\n${output}")
    foreach(name IN LISTS entry_points)
      string(REGEX MATCH "\n[0-9a-f]+ [A-Za-z] ${name}\n" defined "${symbols}")
      string(REGEX MATCH "\n +w ${name}\n" weak "${symbols}")
      if(layer AND NOT defined)
        message(FATAL_ERROR "${library} lacks ${name}")
      elseif(NOT layer AND (defined OR NOT weak))
        message(FATAL_ERROR "${library} does not just reference ${name} weakly")
      endif()
    endforeach()
    foreach(name IN LISTS key_functions)
      if(NOT layer AND symbols MATCHES " ${name}[@\n]")
        message(FATAL_ERROR "${library} references ${name}")
      endif()
    endforeach()
  endforeach()
endfunction()

if(NOT SOURCE_DIR)
  check_libraries(${LAYER} ${LIBRARIES})
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(modes AUTO ON OFF)
set(choices ON ON OFF)
foreach(case IN ZIP_LISTS modes choices)
  set(mode ${case_0})
  set(choice ${case_1})
  set(build ${WORK_DIR}/${mode})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DBUILD_TESTING=OFF
    -DEH_GLOBALS_PLATFORM_LAYER=${mode})
  if(NOT output MATCHES "-- Platform layer: ${choice},")
    message(FATAL_ERROR "${mode} did not choose ${choice}:\n${output}")
  endif()
  run(${CMAKE_COMMAND} --build ${build} --target eh_globals eh_globals_static)
  check_libraries(${choice} ${build}/libeh_globals.so ${build}/libeh_globals.a)
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/YES
          -DBUILD_TESTING=OFF -DEH_GLOBALS_PLATFORM_LAYER=YES
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "AUTO, ON or OFF")
  message(FATAL_ERROR "YES was not refused:\n${output}")
endif()
