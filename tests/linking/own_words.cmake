# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25)
# Checks that each data object of the module, in each given program, fills
# the aligned 8-byte words it lies in, with no other object in them: a
# processor without byte stores (Alpha as Debian builds it) writes a byte by
# rewriting the aligned quadword around it, and a neighbour's byte written
# so by one thread can undo another thread's write to the module's object.
# The programs link the module beside bytes of another unit, each in a
# section of its own.
#
# Thread-local objects, each thread's own, are left out.
#
# usage: cmake -DNM=... -DREADELF=... "-DPROGRAMS=program;..."
#              -P own_words.cmake
# object_fields(ENTRY NAME START END): an nm -S line's name, and the
# addresses where the object starts and ends.
function(object_fields entry name start end)
  string(REGEX REPLACE "^([0-9a-f]+) ([0-9a-f]+) . (.*)$" "\\1;\\2;\\3" fields
    "${entry}")
  list(GET fields 0 address)
  list(GET fields 1 size)
  list(GET fields 2 symbol)
  math(EXPR address "0x${address}")
  math(EXPR past "${address} + 0x${size}")
  set(${name} "${symbol}" PARENT_SCOPE)
  set(${start} ${address} PARENT_SCOPE)
  set(${end} ${past} PARENT_SCOPE)
endfunction()

foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} -S -n -C ${program}
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # address size type name, for the objects of the data and bss sections,
  # small ones (g, s) included.
  string(REGEX MATCHALL "[0-9a-f]+ [0-9a-f]+ [bBdDgGsS] [^\n]+" objects
    "${symbols}")
  execute_process(COMMAND ${READELF} -sW -C ${program}
    OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " TLS +[A-Z]+ +[A-Z]+ +[0-9A-Z]+ [^\n]+" thread_local
    "${table}")
  list(TRANSFORM thread_local REPLACE "^ TLS +[A-Z]+ +[A-Z]+ +[0-9A-Z]+ " "")
  set(checked)
  foreach(object IN LISTS objects)
    object_fields("${object}" name start end)
    if(NOT name MATCHES "^__cxxabiv1::" OR name IN_LIST thread_local)
      continue()
    endif()
    math(EXPR first "${start} & ~7")
    math(EXPR last "(${end} + 7) & ~7")
    foreach(other IN LISTS objects)
      object_fields("${other}" other_name other_start other_end)
      if(NOT other_name STREQUAL name AND other_start LESS last
         AND other_end GREATER first)
        message(FATAL_ERROR "${program}: ${name} (${start} to ${end}) "
          "shares an aligned 8-byte word with ${other_name} (${other_start})")
      endif()
    endforeach()
    list(APPEND checked ${name})
  endforeach()
  if(NOT checked)
    message(FATAL_ERROR "${program}: no data object of the module found")
  endif()
  list(JOIN checked ", " checked)
  message("${program}: ${checked}: each alone in its aligned 8-byte words")
endforeach()
