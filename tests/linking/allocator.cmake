# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25)
# Checks that a library takes its memory from malloc and gives it back to
# free, and calls no other allocator: a program's allocator, or a fault
# injector, that replaces malloc must see every record made. A compiler that
# fuses the allocation and the record's zeroing into one calloc fails here.
# A shared library's references are read from its dynamic symbol table, an
# archive's from its members'.
#
# usage: cmake -DNM=... -DLIBRARY=... -P allocator.cmake
set(allocator
  "^(malloc|calloc|realloc|reallocarray|free|aligned_alloc|memalign|posix_memalign|valloc|pvalloc|_Zn[wa].*|_Zd[la].*)$")
if(NOT LIBRARY MATCHES "\\.a$")
  set(dynamic --dynamic)
endif()
execute_process(
  COMMAND ${NM} ${dynamic} --undefined-only --format=just-symbols ${LIBRARY}
  OUTPUT_VARIABLE referenced COMMAND_ERROR_IS_FATAL ANY)
# One name a line, a dynamic one with its version after an @; some nm print
# a member's name, ending in a colon, and a blank line ahead of each member's.
string(REGEX REPLACE "@[^\n]*" "" referenced "${referenced}")
string(REPLACE "\n" ";" referenced "${referenced}")
list(FILTER referenced INCLUDE REGEX "${allocator}")
list(REMOVE_DUPLICATES referenced)
list(SORT referenced)
if(NOT referenced STREQUAL "free;malloc")
  list(JOIN referenced " " referenced)
  message(FATAL_ERROR "${LIBRARY} calls the allocators ${referenced}; "
    "expected exactly free and malloc")
endif()
message("${LIBRARY}: its allocators are malloc and free")
