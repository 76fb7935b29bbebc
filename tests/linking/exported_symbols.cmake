# Checks that a library defines exactly the global symbols expected, in its
# dynamic symbol table (TABLE=dynamic, a shared library) or in its members'
# symbol tables (TABLE=members, an archive).
#
# usage: cmake -DNM=... -DTABLE=dynamic|members -DLIBRARY=...
#              -DEXPECTED="a;b..." -P exported_symbols.cmake
if(TABLE STREQUAL dynamic)
  set(dynamic --dynamic)
endif()
execute_process(
  COMMAND ${NM} ${dynamic} -g --defined-only --format=just-symbols ${LIBRARY}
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
