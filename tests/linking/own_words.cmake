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
# usage: cmake -DNM=... "-DPROGRAMS=program;..." -P own_words.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} -S -n -C ${program}
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  # address size type name, for the objects of the data and bss sections.
  string(REGEX MATCHALL "[0-9a-f]+ [0-9a-f]+ [bBdD] [^\n]+" objects "${symbols}")
  set(checked)
  foreach(object IN LISTS objects)
    string(REGEX REPLACE "^([0-9a-f]+) ([0-9a-f]+) . (.*)$" "\\1;\\2;\\3" fields "${object}")
    list(GET fields 2 name)
    if(NOT name MATCHES "^__cxxabiv1::")
      continue()
    endif()
    list(GET fields 0 start)
    list(GET fields 1 size)
    math(EXPR start "0x${start}")
    math(EXPR end "${start} + 0x${size}")
    math(EXPR first "${start} & ~7")
    math(EXPR last "(${end} + 7) & ~7")
    foreach(other IN LISTS objects)
      string(REGEX REPLACE "^([0-9a-f]+) ([0-9a-f]+) . (.*)$" "\\1;\\2;\\3" fields "${other}")
      list(GET fields 2 other_name)
      list(GET fields 0 other_start)
      list(GET fields 1 other_size)
      math(EXPR other_start "0x${other_start}")
      math(EXPR other_end "${other_start} + 0x${other_size}")
      if(NOT other_name STREQUAL name AND other_start LESS last
         AND other_end GREATER first)
        message(FATAL_ERROR "${program}: ${name} (${start}, ${size} bytes) "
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
