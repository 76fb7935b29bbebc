# SPDX-License-Identifier: BSL-1.0

# Included by CTest for each test program, in place of GoogleTest's discovery
# file. A program that fails to list its tests (it crashes as it starts, say)
# would make that discovery stop CTest before any test has run; here it
# becomes one failing test of its own, NAME.listing, and the other programs'
# tests run as usual.
#
# Set by the including file: program, emulator, name, labels, discovery.
if(EXISTS "${program}")
  execute_process(COMMAND ${emulator} "${program}" --gtest_list_tests
    RESULT_VARIABLE listed OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
endif()
if(NOT EXISTS "${program}" OR listed EQUAL 0)
  include("${discovery}")
else()
  add_test(${name}.listing ${emulator} "${program}" --gtest_list_tests)
  set_tests_properties(${name}.listing PROPERTIES LABELS "${labels}")
endif()
