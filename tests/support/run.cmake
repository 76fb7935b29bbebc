# SPDX-License-Identifier: BSL-1.0

# run(COMMAND...): runs a command from a script, prints its output and
# leaves it in the caller's variable output, and fails the script when the
# command fails, or when it has not ended within the bound of
# tests/support/bounds.cc (EH_GLOBALS_TEST_SECONDS, 300 when unset, none
# when 0).
function(run)
  set(bound TIMEOUT 300)
  if(DEFINED ENV{EH_GLOBALS_TEST_SECONDS})
    set(bound TIMEOUT $ENV{EH_GLOBALS_TEST_SECONDS})
    if("$ENV{EH_GLOBALS_TEST_SECONDS}" STREQUAL 0)
      set(bound "")
    endif()
  endif()
  execute_process(COMMAND ${ARGV} ${bound} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  set(output "${output}" PARENT_SCOPE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endfunction()
