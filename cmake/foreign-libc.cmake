# SPDX-License-Identifier: BSL-1.0

# A C library other than the toolchain's own, under a stand-in C++
# toolchain: a GCC built for glibc (its C++ headers, its own include folder,
# its C++ runtime's support archive libsupc++.a, its unwinder archives
# libgcc.a and libgcc_eh.a, its crtbegin and crtend files) over the C
# library's headers, crt files and libraries. It stands for a C++ toolchain
# built for that C library (musl-cross, Alpine's, an OpenWrt, Buildroot or
# Yocto SDK), which Debian does not ship. A target's toolchain file sets
#   foreign_libc_gcc      the GCC driver whose C++ runtime serves: gcc, or a
#                         cross one (powerpc-linux-gnu-gcc); g++ beside it
#                         compiles C++;
#   foreign_libc_include  the C library's header folder;
#   foreign_libc_lib      the folder of its crt1.o, crti.o and crtn.o
#                         (Scrt1.o too where it builds position-independent
#                         programs), libc.a and libc.so;
#   foreign_libc_loader   the dynamic loader programs are linked with;
#   foreign_libc_rpath    the folder a program's loader finds libc.so in,
#                         where it does not look there by itself (optional);
#   foreign_libc_more_specs  specs that the C library's stand-in alone needs,
#                         after these (optional);
#   target_processor      the processor, as CMAKE_SYSTEM_PROCESSOR names it
#                         and tests/memory_model/teardown.toml lists it;
#   target_qemu           the qemu-user program for the processor: it runs
#                         the programs where the host's processor differs, and
#                         scripts/bench counts instructions with it;
#   target_triple         the target's name (x86_64-linux-musl), and
#   target_package        the Debian package of the C library, which
#                         scripts/targets installs;
#   EH_GLOBALS_EMULATOR_FAULTS  as cmake/cross-target.cmake says;
# and then includes this file. Programs link as the C library's own toolchain
# links them, shared, position-independent or -static alike, through a GCC
# specs file written here: EH_GLOBALS_FOREIGN_LIBC_FLAGS is the option that
# a hand-written compiler line adds (-specs=FILE), which CMake's compiles and
# links take from CMAKE_<LANG>_FLAGS_INIT.
#
# The C++ library is the support archive alone: exceptions, RTTI, new and
# delete, std::terminate, std::uncaught_exceptions, std::exception_ptr. The
# full standard library archive is built for glibc and does not link over
# another C library; EH_GLOBALS_FOREIGN_LIBC tells the tests so.
#
# What the stand-in alone needs is added here, never to the library: its
# unwinder and its C++ runtime are built for glibc, and so
# - call _dl_find_object and __cxa_thread_atexit_impl, glibc's, which
#   tests/support/foreign_libc/ gives over dl_iterate_phdr and over a
#   thread-specific-data key, in every link (32-bit Arm's unwinder finds its
#   tables through __gnu_Unwind_Find_exidx instead, which the C library has);
# - test for threads by weak references to the thread functions they call,
#   which a static link leaves null unless they are pulled in: a -static
#   link asks for each with -u. A C library's own toolchain has none of
#   these needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
string(REGEX REPLACE "gcc$" "g++" foreign_libc_gxx ${foreign_libc_gcc})
set(CMAKE_C_COMPILER ${foreign_libc_gcc})
set(CMAKE_CXX_COMPILER ${foreign_libc_gxx})

# Configure's own projects read this file again: they take the main build's
# folder rather than write another.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EH_GLOBALS_FOREIGN_LIBC_DIR)
if(NOT EH_GLOBALS_FOREIGN_LIBC_DIR)
  set(EH_GLOBALS_FOREIGN_LIBC_DIR ${CMAKE_BINARY_DIR}/foreign_libc)
endif()
set(foreign_libc_dir ${EH_GLOBALS_FOREIGN_LIBC_DIR})
set(foreign_libc_specs ${foreign_libc_dir}/${target_triple}.specs)
set(EH_GLOBALS_FOREIGN_LIBC ON CACHE INTERNAL
  "the toolchain links the C++ runtime's support archive alone")
set(EH_GLOBALS_FOREIGN_LIBC_FLAGS -specs=${foreign_libc_specs})
set(CMAKE_C_FLAGS_INIT ${EH_GLOBALS_FOREIGN_LIBC_FLAGS})
set(CMAKE_CXX_FLAGS_INIT ${EH_GLOBALS_FOREIGN_LIBC_FLAGS})

# The programs run on the host where its processor runs them (env runs a
# program as it is: CMake and the tests then know that the programs run),
# else under the emulator, which finds an absolute loader path as it is.
set(EH_GLOBALS_TARGET_ROOT / CACHE INTERNAL "the target root")
if(target_processor STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${target_qemu} -L /)
endif()

# The GCC's folders: its own libraries and crt files, its own headers, and
# the C++ headers, which its C++ compiler lists ahead of its own.
execute_process(COMMAND ${foreign_libc_gcc} -print-libgcc-file-name
  OUTPUT_VARIABLE gcc_lib OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
cmake_path(GET gcc_lib PARENT_PATH gcc_lib)
execute_process(COMMAND ${foreign_libc_gcc} -print-file-name=include
  OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${foreign_libc_gxx} -E -v -x c++ /dev/null
  OUTPUT_QUIET ERROR_VARIABLE gxx_search COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "#include <...> search starts here:\n(.*)\nEnd of search list"
  gxx_search "${gxx_search}")
string(REGEX MATCHALL "[^ \n]*/c\\+\\+/[^ \n]*" cxx_include "${CMAKE_MATCH_1}")
list(TRANSFORM cxx_include PREPEND "-isystem ")
list(JOIN cxx_include " " cxx_include)

# The threads functions the unwinder and the support archive test for by weak
# references, each taken into a static program.
set(foreign_libc_weak_threads __pthread_key_create pthread_key_create
  pthread_once pthread_getspecific pthread_setspecific pthread_mutex_lock
  pthread_mutex_unlock)
list(TRANSFORM foreign_libc_weak_threads PREPEND "-u ")
list(JOIN foreign_libc_weak_threads " " foreign_libc_weak_threads)
set(foreign_libc_rpath_option)
if(foreign_libc_rpath)
  set(foreign_libc_rpath_option "-rpath ${foreign_libc_rpath}")
endif()

# The specs: the C library's headers after the C++ ones, and the GCC's own
# after both (its <stddef.h> and friends where the C library has none); the
# C++ headers' OS file asks glibc's version macro, which another C library
# lacks. The link searches only the C library's folder and the GCC's, behind
# a folder where -lstdc++, which g++ adds to every link, names the support
# archive. The C library's crt files; GCC's crtbeginT.o for a static
# program, crtbeginS.o for a position-independent one or a shared library.
# The unwinder is linked in whole, hidden, into each program and library,
# and a shared library keeps the support archive's symbols to itself, where a
# C++ toolchain's own would take them from its shared C++ runtime.
file(MAKE_DIRECTORY ${foreign_libc_dir})
file(CONFIGURE OUTPUT ${foreign_libc_dir}/libstdc++.a
  CONTENT "INPUT(${gcc_lib}/libsupc++.a)\n")
set(standin ${foreign_libc_dir}/libforeign_libc_standin.a)
set(crt ${foreign_libc_lib})
file(CONFIGURE OUTPUT ${foreign_libc_specs} CONTENT [=[
*cc1:
+ -nostdinc -idirafter ${foreign_libc_include} -idirafter ${gcc_include}

*cc1plus:
+ ${cxx_include} -D__GLIBC_PREREQ(major,minor)=0

*link_libgcc:
-L${foreign_libc_dir} -L${foreign_libc_lib} -L${gcc_lib}

*libgcc:
${gcc_lib}/libgcc.a ${gcc_lib}/libgcc_eh.a

*lib:
${standin} -lc

*startfile:
%{shared:;static:${crt}/crt1.o;static-pie:${crt}/rcrt1.o;!no-pie:%:if-exists-else(${crt}/Scrt1.o ${crt}/crt1.o);:${crt}/crt1.o} ${crt}/crti.o %{static:crtbeginT.o%s;shared|static-pie|!no-pie:crtbeginS.o%s;:crtbegin.o%s}

*endfile:
%{static:crtend.o%s;shared|static-pie|!no-pie:crtendS.o%s;:crtend.o%s} ${crt}/crtn.o

*link:
+ -nostdlib %{!static:%{!shared:-dynamic-linker ${foreign_libc_loader}} ${foreign_libc_rpath_option}} %{static:${foreign_libc_weak_threads}} %{shared:--exclude-libs=libsupc++.a}
${foreign_libc_more_specs}]=])

# The stand-in's archive, built with the stand-in itself before the first
# link: configure's own link tests take it too. Rebuilt by the configure step
# that a change of its sources brings on.
set(standin_objects)
set(standin_sources dl_find_object thread_atexit)
if(target_processor MATCHES "^arm")
  list(REMOVE_ITEM standin_sources dl_find_object)
endif()
foreach(name IN LISTS standin_sources)
  set(source ${CMAKE_CURRENT_LIST_DIR}/../tests/support/foreign_libc/${name}.c)
  set(object ${foreign_libc_dir}/${name}.o)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  if(NOT EXISTS ${object} OR ${source} IS_NEWER_THAN ${object})
    execute_process(
      COMMAND ${foreign_libc_gcc} ${EH_GLOBALS_FOREIGN_LIBC_FLAGS} -fPIC -O2
              -Wall -Wextra -Werror -c ${source} -o ${object}
      COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${standin})
  endif()
  list(APPEND standin_objects ${object})
endforeach()
if(NOT EXISTS ${standin})
  execute_process(COMMAND ${foreign_libc_gcc} -print-prog-name=ar
    OUTPUT_VARIABLE standin_ar OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${standin_ar} rcs ${standin} ${standin_objects}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
