# Checks that a library defines exactly the global symbols expected: those of
# the dynamic symbol table for a shared library, those of every member for an
# archive.
#
# usage: cmake -DNM=... -DLIBRARY=... -DEXPECTED="a;b..." [-DSHARED=ON]
#              -P exported_symbols.cmake
if(SHARED)
  set(table -D)
endif()
execute_process(
  COMMAND ${NM} ${table} -g --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE defined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" defined "${defined}")
string(REPLACE "\n" ";" defined "${defined}")
list(SORT defined)
list(SORT EXPECTED)
if(NOT defined STREQUAL EXPECTED)
  list(JOIN defined "\n  " defined)
  list(JOIN EXPECTED "\n  " EXPECTED)
  message(FATAL_ERROR "${LIBRARY} defines as global:\n  ${defined}\n"
    "expected exactly:\n  ${EXPECTED}")
endif()
message("${LIBRARY}: only ${EXPECTED}")
