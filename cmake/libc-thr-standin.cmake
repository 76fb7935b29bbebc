# SPDX-License-Identifier: BSL-1.0

# A toolchain whose C library offers the four thread-specific-data entry
# points itself: the base toolchain EH_GLOBALS_BASE_TOOLCHAIN (a toolchain
# file; unset for the host), with the stand-in of tests/standin/libc_thr_standin.c
# among the standard libraries of every program and library it links.
#
# The stand-in is built here, with the toolchain's C compiler, so that it
# exists before the first link: configure's own link tests take it too.
if(EH_GLOBALS_BASE_TOOLCHAIN)
  include(${EH_GLOBALS_BASE_TOOLCHAIN})
endif()
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER cc)
endif()

# Configure's link tests read this file again in projects of their own: they
# take the main build's stand-in rather than build another.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  EH_GLOBALS_BASE_TOOLCHAIN EH_GLOBALS_LIBC_THR_STANDIN)
if(NOT EH_GLOBALS_LIBC_THR_STANDIN)
  set(EH_GLOBALS_LIBC_THR_STANDIN ${CMAKE_BINARY_DIR}/libc_thr_standin)
endif()
set(standin_source ${CMAKE_CURRENT_LIST_DIR}/../tests/standin/libc_thr_standin.c)
set(standin ${EH_GLOBALS_LIBC_THR_STANDIN}/libc_thr_standin)

# A shared library and an archive, as a C library has both: programs linked
# -static take the archive. Rebuilt by the configure step that a change of
# its source brings on.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${standin_source})
if(NOT EXISTS ${standin}.so OR ${standin_source} IS_NEWER_THAN ${standin}.so)
  file(MAKE_DIRECTORY ${EH_GLOBALS_LIBC_THR_STANDIN})
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} -print-prog-name=ar
    OUTPUT_VARIABLE standin_ar OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} -fPIC -O2 -Wall -Wextra -Werror
            -I${CMAKE_CURRENT_LIST_DIR}/../platform
            -c ${standin_source} -o ${standin}.o
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} -shared -pthread
            -Wl,-soname,libc_thr_standin.so ${standin}.o -o ${standin}.so
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${standin}.a)
  execute_process(COMMAND ${standin_ar} rcs ${standin}.a ${standin}.o
    COMMAND_ERROR_IS_FATAL ANY)
endif()

# Needed by everything, as a C library is, even where only weak references
# bind to it (the linker drops such a library as not needed by default), and
# found at run time through the run path, as the loader finds a C library in
# its own directories.
set(CMAKE_REQUIRED_LIBRARIES -L${EH_GLOBALS_LIBC_THR_STANDIN}
  -Wl,-rpath,${EH_GLOBALS_LIBC_THR_STANDIN}
  -Wl,--push-state,--no-as-needed -lc_thr_standin -Wl,--pop-state)
list(JOIN CMAKE_REQUIRED_LIBRARIES " " CMAKE_C_STANDARD_LIBRARIES)
set(CMAKE_CXX_STANDARD_LIBRARIES ${CMAKE_C_STANDARD_LIBRARIES})
