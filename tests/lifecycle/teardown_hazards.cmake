# SPDX-License-Identifier: BSL-1.0

# The teardown against threads held inside the module's calls of the C
# library (teardown_hazards.cc), over glibc and over another C library: with
# each library, and loading the shared library by dlopen. The program
# defines C library functions of its own, which a program linked -static
# cannot, nor one under ThreadSanitizer, whose runtime calls
# pthread_setspecific as it starts a thread, before the thread can run
# instrumented code: there it is left out.
#
# teardown_hazards(NAME CASES LIBRARY...): the program NAME linked with the
# libraries, a test of each case. The held threads' blocks are theirs, left
# when the process exits, and a forked child has no such thread: no leak
# check, and only the release's case under valgrind (label
# teardown_release).
function(teardown_hazards name cases)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/teardown_hazards.cc)
  test_helper_program(${name} ${source})
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/foreign_libc)
  target_link_libraries(${name} PRIVATE ${ARGN} Threads::Threads
    ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  foreach(case IN LISTS cases)
    add_test(NAME teardown_hazards.${name}.${case} COMMAND ${name} ${case})
    set(labels teardown_hazards)
    if(case STREQUAL teardown_while_a_thread_ends_in_a_handler)
      list(APPEND labels teardown_release)
    endif()
    set_tests_properties(teardown_hazards.${name}.${case} PROPERTIES
      LABELS "${labels}" COST 10 TIMEOUT 600
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endforeach()
endfunction()

if(eh_globals IN_LIST eh_globals_program_libraries AND
   NOT EH_GLOBALS_SANITIZE MATCHES thread)
  foreach(library IN LISTS eh_globals_program_libraries)
    teardown_hazards(teardown_hazards_with_${library}
      "fork_in_each_slow_call;signal_exit_in_each_slow_call;realtime_exit_in_each_slow_call;fork_while_threads_start;teardown_while_a_thread_ends_in_a_handler"
      ${library})
  endforeach()
  # musl never unloads a library: there dlclose runs no teardown.
  if(target_triple MATCHES musl)
    set(unloads 0)
  else()
    set(unloads 1)
  endif()
  teardown_hazards(teardown_hazards_dlopen
    teardown_while_a_thread_ends_in_a_handler)
  target_compile_definitions(teardown_hazards_dlopen PRIVATE
    EH_GLOBALS_SHARED_LIBRARY="$<TARGET_FILE:eh_globals>"
    EH_GLOBALS_DLCLOSE_UNLOADS=${unloads})
  add_dependencies(teardown_hazards_dlopen eh_globals)
endif()
