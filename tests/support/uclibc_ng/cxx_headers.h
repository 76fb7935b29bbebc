/* SPDX-License-Identifier: BSL-1.0 */
/* What the C++ headers, configured for glibc, name of the C library and
   uClibc-ng built without locales lacks; taken into every C++ compile of
   the stand-in C++ toolchain over uClibc-ng (cmake/uclibc-ng.cmake).
   Declarations only: a program that calls quick_exit fails to link. */
#ifndef EH_GLOBALS_UCLIBC_NG_CXX_HEADERS_H
#define EH_GLOBALS_UCLIBC_NG_CXX_HEADERS_H

extern "C" {
int at_quick_exit(void (*function)()) noexcept;
[[noreturn]] void quick_exit(int status) noexcept;
}
typedef struct __uclibc_locale_struct *__locale_t;

#endif
