# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25)
# Checks that a shared library has the ABI of its baseline: abidiff compares
# the exported functions and variables, their ELF symbols, the SONAME and
# every type the functions and variables reach, read from the library's debug
# information. abidiff compares a library without that information by its
# symbols alone and passes whatever its types became, so such a library fails
# here. No headers folder is given: abidiff would take the types declared
# outside it, the unwinder's block within the exception header among them,
# for private ones and leave their changes out. The user's own suppression
# files are not read.
#
# Any status but 0 fails: abidiff's is a set of bits, 1 an error, 2 a usage
# error, 4 a change of the ABI, 8 a change among them that breaks existing
# callers. A field added to a record that the functions return sets 4 alone,
# as does an added function; a removed one sets 8 too. Its report above names
# each change.
#
# usage: cmake -DABIDIFF=... -DREADELF=... -DBASELINE=... -DLIBRARY=...
#              -P check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

execute_process(COMMAND ${READELF} -SW ${LIBRARY}
  OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES " \\.debug_info ")
  message(FATAL_ERROR "${LIBRARY} has no debug information: "
    "abidiff would compare its symbols alone")
endif()
run(${ABIDIFF} --no-default-suppression ${BASELINE} ${LIBRARY})
message("${LIBRARY}: the ABI of ${BASELINE}")
