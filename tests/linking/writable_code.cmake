# SPDX-License-Identifier: BSL-1.0

cmake_minimum_required(VERSION 3.25)
# Checks that no LOAD segment of the given ELF files, nor of the ELF files in
# the given folders (not recursing), is both writable and executable: a
# process that loads such an object has writable code. (A GNU_STACK segment
# is no LOAD segment: where a platform marks every stack executable, as MIPS
# o32 does, that is the platform's doing.) Where PLATFORM_PROGRAM, a program
# with nothing of ours, has such a segment too, the platform's ABI puts code
# in a writable segment, which no object of its can avoid: the check is
# skipped, saying so.
#
# usage: cmake -DREADELF=... "-DFILES=file-or-folder;..."
#              -DPLATFORM_PROGRAM=... -P writable_code.cmake
set(objects)
foreach(path IN LISTS FILES)
  if(IS_DIRECTORY ${path})
    file(GLOB found LIST_DIRECTORIES false ${path}/*)
  else()
    set(found ${path})
  endif()
  foreach(file IN LISTS found)
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL 7f454c46)
      list(APPEND objects ${file})
    endif()
  endforeach()
endforeach()
if(NOT objects)
  message(FATAL_ERROR "no ELF file in ${FILES}")
endif()
# writable_code(OUT OBJECT...): "OBJECT: SEGMENT" for each LOAD segment of
# the objects that is both writable and executable.
function(writable_code out)
  set(found)
  foreach(object IN LISTS ARGN)
    execute_process(COMMAND ${READELF} -lW ${object}
      OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "\n *LOAD [^\n]*" loads "${headers}")
    foreach(load IN LISTS loads)
      # Type, offset, four addresses and sizes, then the flags, R, W and E or
      # a space in each place.
      if(load MATCHES "LOAD +(0x[0-9a-f]+ +)+RWE ")
        string(STRIP "${load}" load)
        list(APPEND found "${object}: ${load}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

writable_code(platform ${PLATFORM_PROGRAM})
if(platform)
  message("skipped: the platform's ABI puts code in a writable segment, in a"
    " program with nothing of ours too:\n  ${platform}")
  return()
endif()
writable_code(writable_code ${objects})
if(writable_code)
  list(JOIN writable_code "\n  " writable_code)
  message(FATAL_ERROR "writable and executable LOAD segments:\n  ${writable_code}")
endif()
list(LENGTH objects count)
message("${count} objects: no LOAD segment both writable and executable")
