# SPDX-License-Identifier: BSL-1.0

# A program that links the C++ runtime's own archive ahead of this library's
# archive, by the archive's --undefined line, takes the runtime's lookups; the
# check's member then takes the module in beside them, and the link fails on
# the two definitions of __cxa_get_globals rather than giving a program whose
# check would judge the wrong lookups. Static, and dynamic with the runtime
# linked statically.
#
# usage: cmake "-DCXX=..." -DOBJECT=... -DARCHIVE=... -DWORK_DIR=...
#              -P runtime_archive_ahead.cmake
# CXX: the C++ compiler and its options, a list.
cmake_minimum_required(VERSION 3.25...4.3)
set(archive_line -Wl,--undefined=__cxa_get_globals,--undefined=eh_globals_check)
set(static -static -lstdc++)
set(dynamic -Wl,-Bstatic -lstdc++ -Wl,-Bdynamic)
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(kind static dynamic)
  set(line ${CXX} ${OBJECT} ${${kind}} ${archive_line} ${ARCHIVE} -pthread
    -o ${WORK_DIR}/${kind})
  execute_process(COMMAND ${line} RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${kind}: ${line}\n${output}")
  if(result EQUAL 0)
    message(FATAL_ERROR "${kind}: linked, with the C++ runtime's lookups")
  elseif(NOT output MATCHES "multiple definition of .__cxa_get_globals")
    message(FATAL_ERROR "${kind}: failed, but not on the two definitions")
  endif()
endforeach()
