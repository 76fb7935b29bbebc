# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25...4.3)
# Checks that a library defines exactly the global symbols expected, in its
# dynamic symbol table (TABLE=dynamic, a shared library) or in its members'
# symbol tables (TABLE=members, an archive). A member's object also carries
# the compiler's own helpers, weak and hidden so that no link exports them:
# DW.ref.__gxx_personality_v0, which every C++ object with exception tables
# has, clang's __clang_call_terminate, i686's __x86.get_pc_thunk.* and SPARC's
# __sparc_get_pc_thunk.*, the PC-thunk helpers of PIC code. They
# are allowed there (a member of intermediate code alone, under link-time
# optimisation, has them not yet), and checked hidden wherever READELF can
# read the member. So are the names of HIDDEN, which the members define for
# a link to take them by (--undefined) and which no link exports either.
#
# usage: cmake -DNM=... -DREADELF=... -DTABLE=dynamic|members -DLIBRARY=...
#              -DEXPECTED="a;b..." [-DHIDDEN="a;b..."] -P exported_symbols.cmake
set(hidden_symbol
  "DW\\.ref\\.__gxx_personality_v0|__clang_call_terminate|__x86\\.get_pc_thunk\\.[a-z]+|__sparc_get_pc_thunk\\.[a-z0-9]+")
foreach(name IN LISTS HIDDEN)
  string(APPEND hidden_symbol "|${name}")
endforeach()
set(hidden_symbol "^(${hidden_symbol})$")
if(TABLE STREQUAL dynamic)
  set(dynamic --dynamic)
endif()
execute_process(
  COMMAND ${NM} ${dynamic} -g --defined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE defined COMMAND_ERROR_IS_FATAL ANY)
# One name a line; some nm print a member's name, ending in a colon, and a
# blank line ahead of each member's symbols.
string(REGEX REPLACE "\n+$" "" defined "${defined}")
string(REPLACE "\n" ";" defined "${defined}")
list(FILTER defined EXCLUDE REGEX "(^$|:$)")
# A shared library's version node has a symbol of its name, absolute (under
# its own version where lld defines it): the node is not an export.
list(FILTER defined EXCLUDE REGEX "^EH_GLOBALS_[0-9.]+(@@EH_GLOBALS_[0-9.]+)?$")
# What the platform defines global in every shared library whose version
# script hides nothing: gold's __bss_start, _edata and _end, hppa's GNU ld
# _GLOBAL_OFFSET_TABLE_, and _init and _fini of musl's and uClibc-ng's
# crti.o. Not exports of ours.
if(TABLE STREQUAL "dynamic")
  list(FILTER defined EXCLUDE REGEX
    "^(__bss_start|_edata|_end|_GLOBAL_OFFSET_TABLE_|_init|_fini)$")
endif()
if(TABLE STREQUAL members)
  set(helpers ${defined})
  list(FILTER helpers INCLUDE REGEX "${hidden_symbol}")
  list(FILTER defined EXCLUDE REGEX "${hidden_symbol}")
  execute_process(COMMAND ${READELF} -sW ${LIBRARY}
    OUTPUT_VARIABLE symbols ERROR_QUIET)
  foreach(helper IN LISTS helpers)
    string(REPLACE "." "\\." pattern "${helper}")
    string(REGEX MATCHALL "[^\n]* ${pattern}\n" lines "${symbols}")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES " HIDDEN ")
        message(FATAL_ERROR "${LIBRARY}: ${helper} is not hidden:\n${line}")
      endif()
    endforeach()
  endforeach()
endif()
list(SORT defined)
list(SORT EXPECTED)
if(NOT defined STREQUAL EXPECTED)
  list(JOIN defined "\n  " defined)
  list(JOIN EXPECTED "\n  " EXPECTED)
  message(FATAL_ERROR "${LIBRARY} defines as global:\n  ${defined}\n"
    "expected exactly:\n  ${EXPECTED}")
endif()
message("${LIBRARY}: only ${EXPECTED}")
