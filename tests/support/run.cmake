# run(COMMAND...): runs a command from a script, prints its output, and fails
# the script when the command fails, or when it has not ended within the
# bound of tests/support/bounds.cc.
function(run)
  set(seconds 300)
  if(DEFINED ENV{EH_GLOBALS_TEST_SECONDS} AND NOT "$ENV{EH_GLOBALS_TEST_SECONDS}" STREQUAL 0)
    set(seconds $ENV{EH_GLOBALS_TEST_SECONDS})
  endif()
  execute_process(COMMAND ${ARGV} TIMEOUT ${seconds} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endfunction()
