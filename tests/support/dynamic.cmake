# SPDX-License-Identifier: BSL-1.0
#
# What an ELF file's dynamic section holds, read with READELF (readelf when
# unset). Included by the scripts that check it; run as a script, checks
# that PROGRAM needs LIBRARY:
#
#   cmake -DREADELF=... -DPROGRAM=... -DLIBRARY=libeh_globals.so.1
#         -P dynamic.cmake
cmake_minimum_required(VERSION 3.25...4.3)
if(NOT READELF)
  find_program(READELF readelf REQUIRED)
endif()

# dynamic_entries(OUT FILE LABEL): the entries of FILE's dynamic section that
# readelf labels LABEL ("Shared library" for NEEDED, "Library soname").
function(dynamic_entries out file label)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "${label}: \\[[^]]*\\]" entries "${dynamic}")
  list(TRANSFORM entries REPLACE "^.*\\[(.*)\\]$" "\\1")
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# expect_needed(PROGRAM LIBRARY): fails unless PROGRAM has a NEEDED entry
# for LIBRARY, which a linker dropping unneeded libraries leaves out when
# only the C++ runtime calls it.
function(expect_needed program library)
  dynamic_entries(needed ${program} "Shared library")
  if(NOT library IN_LIST needed)
    message(FATAL_ERROR "${program} needs ${needed}, not ${library}")
  endif()
  message("${program} needs ${library}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND PROGRAM)
  expect_needed(${PROGRAM} ${LIBRARY})
endif()
