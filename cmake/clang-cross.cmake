# SPDX-License-Identifier: BSL-1.0

# clang over a cross target's GCC toolchain: the base toolchain
# EH_GLOBALS_BASE_TOOLCHAIN (cmake/<triple>.cmake) with clang compiling for
# its triple, over that toolchain's target root, libraries and linker, and
# LLVM's binary tools. Its programs run as the base toolchain's do, and the
# tests' GoogleTest is the base toolchain's (EH_GLOBALS_BASE_CXX_COMPILER).
include(${EH_GLOBALS_BASE_TOOLCHAIN})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EH_GLOBALS_BASE_TOOLCHAIN)
find_program(EH_GLOBALS_BASE_CXX_COMPILER ${CMAKE_CXX_COMPILER} REQUIRED)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${target_triple})
set(CMAKE_CXX_COMPILER_TARGET ${target_triple})
# On 32-bit PowerPC clang defaults to the BSS PLT, which the linker puts in a
# writable and executable segment; GCC's default, the secure PLT, keeps code
# read-only. Every object of the build takes it, the test programs' too.
if(target_processor STREQUAL powerpc)
  set(CMAKE_C_FLAGS_INIT -msecure-plt)
  set(CMAKE_CXX_FLAGS_INIT -msecure-plt)
endif()
