# SPDX-License-Identifier: BSL-1.0

# How every test program is built and registered, included by
# tests/CMakeLists.txt for all its folders.
include(GoogleTest)
set(test_support_dir ${CMAKE_CURRENT_LIST_DIR})

# Heap figures are exact with one arena, no per-thread caches and no cache of
# thread stacks (heap_tunables, which scripts/soak reads too). The thread
# library keeps, with each stack it caches, a heap block of the thread's (its
# dynamic thread vector), made when a new stack is mapped and freed when the
# stack leaves the cache. A batch of threads leaves such blocks behind, made
# wherever the heap's layout put them: in a free chunk 16 bytes larger than
# needed, which is too small a remainder to split off, a block takes 16 bytes
# more, and the heap in use drifts by 16 bytes either way.
file(STRINGS ${test_support_dir}/heap_tunables heap_tunables)
add_compile_definitions(EH_GLOBALS_HEAP_TUNABLES="${heap_tunables}")

# What one test process may map for its data beyond what it holds as it
# starts (support/bounds.cc). qemu-user takes no memory limit from the
# programs it runs (it would bind its own mappings too), so the emulator runs
# under one: eight times that, for the emulator's own mappings beside the
# program's (qemu-aarch64 maps over 4 GiB to run the thread churn test).
set(test_data_limit_mib 2048)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  math(EXPR data_limit "${test_data_limit_mib} * 8 << 20")
  set(CMAKE_CROSSCOMPILING_EMULATOR
    prlimit --data=${data_limit} -- ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# The emulator's faults that strike before main, where a test cannot skip
# itself (SKIP_IF_EMULATOR_CANNOT): the kinds of program it crashes as they
# start, with or without this library, each listed where the target's
# toolchain file has it in EH_GLOBALS_EMULATOR_FAULTS.
set(emulator_cannot_STATIC_PROGRAMS
  "the emulator crashes every program linked -static before main, with or without this library")
set(emulator_cannot_STATIC_GOOGLETEST
  "the emulator crashes a GoogleTest program linked -static before main, with or without this library")

# emulator_cannot_run(NAME FAULT...): true in the caller's variable NAME when
# the target's emulator has one of the faults; the program then stays built,
# and NAME is a test of that label that runs nothing, prints why, and is
# reported skipped.
function(emulator_cannot_run name)
  foreach(fault IN LISTS ARGN)
    if(fault IN_LIST EH_GLOBALS_EMULATOR_FAULTS)
      add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
        "skipped: ${emulator_cannot_${fault}}")
      set_tests_properties(${name} PROPERTIES LABELS ${name}
        SKIP_REGULAR_EXPRESSION "^skipped: ")
      set(${name} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${name} FALSE PARENT_SCOPE)
endfunction()

# eh_globals_test(name SOURCES... | OBJECTS objects; LIBRARIES... [STATIC]
#                 [COST seconds]): a GoogleTest program, its tests discovered
# as NAME.SUITE.TEST and labelled NAME. COST, the seconds a test of it takes
# on the host, has CTest start the long tests first until it has timed them.
function(eh_globals_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "OBJECTS;COST"
    "SOURCES;LIBRARIES")
  if(NOT arg_COST)
    set(arg_COST 0)
  endif()
  if(arg_STATIC AND EH_GLOBALS_SANITIZE)
    return()  # the sanitizers' runtimes do not link into static programs
  endif()
  add_executable(${name} ${arg_SOURCES})
  if(arg_OBJECTS)
    target_link_libraries(${name} PRIVATE ${arg_OBJECTS})
  else()
    test_program_compile(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test_bounds
    test_failure_bound)
  if(arg_STATIC)
    target_link_options(${name} PRIVATE -static)
    emulator_cannot_run(${name} STATIC_PROGRAMS STATIC_GOOGLETEST)
    if(${name})
      return()
    endif()
  else()
    target_link_libraries(${name} PRIVATE Threads::Threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    TEST_PREFIX ${name}. PROPERTIES LABELS ${name} COST ${arg_COST}
    ENVIRONMENT ${heap_tunables})
  # Discovery through list_or_fail.cmake, which wraps the file that
  # gtest_discover_tests has just added.
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes discovery)
  set(guard ${CMAKE_CURRENT_BINARY_DIR}/${name}_list_or_fail.cmake)
  file(GENERATE OUTPUT ${guard} CONTENT
"set(program [==[$<TARGET_FILE:${name}>]==])
set(emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(name ${name})
set(labels ${name})
set(discovery [==[${discovery}]==])
include([==[${test_support_dir}/list_or_fail.cmake]==])
")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes} ${guard})
endfunction()

# The same test linked once with the archive and once with the shared
# library, NAME_archive_test and NAME_shared_test, from one compile of its
# sources.
function(eh_globals_test_both name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COST" "SOURCES;LIBRARIES")
  set(cost)  # COST passed on only when given, never with an empty value
  if(arg_COST)
    set(cost COST ${arg_COST})
  endif()
  add_library(${name}_objects OBJECT ${arg_SOURCES})
  test_program_compile(${name}_objects)
  target_link_libraries(${name}_objects PUBLIC ${arg_LIBRARIES})
  eh_globals_test(${name}_archive_test OBJECTS ${name}_objects
    LIBRARIES eh_globals_static ${cost})
  eh_globals_test(${name}_shared_test OBJECTS ${name}_objects
    LIBRARIES eh_globals ${cost})
endfunction()

# What every test unit compiles with: the module's and the platform's
# headers, the shared test helpers, the project's warnings.
function(test_program_compile target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/runtime
    ${PROJECT_SOURCE_DIR}/platform ${test_support_dir})
  target_link_libraries(${target} PRIVATE eh_globals_warnings)
endfunction()

# The C++ compiler as a line written by hand runs it, a list: clang over a
# cross toolchain with its target, and on 32-bit PowerPC with the secure PLT,
# as README.md's "Building without CMake" says; the stand-in C++ toolchain
# over another C library with its specs.
set(hand_cxx ${CMAKE_CXX_COMPILER})
if(CMAKE_CXX_COMPILER_TARGET)
  list(APPEND hand_cxx --target=${CMAKE_CXX_COMPILER_TARGET})
endif()
list(APPEND hand_cxx ${eh_globals_secure_plt} ${EH_GLOBALS_FOREIGN_LIBC_FLAGS})

# A program the tests start, bounded as the test programs are.
function(test_helper_program name)
  add_executable(${name} ${ARGN})
  test_program_compile(${name})
  target_link_libraries(${name} PRIVATE test_bounds)
endfunction()
