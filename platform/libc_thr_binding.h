// SPDX-License-Identifier: BSL-1.0

// How runtime/eh_globals.cc reaches the thread library: the four entry
// points of libc_thr.h, bound to the C library's own or to their POSIX
// counterparts (EH_GLOBALS_PLATFORM_LAYER), referenced weakly or strongly
// (EH_GLOBALS_STRONG_REFERENCES), and what the module needs to know of the
// system around them, from posix_threads.h on a C library with POSIX
// threads or from board_tasks.h on a board's C library without them. Included
// by the module's unit alone: every name has internal linkage there.
#ifndef EH_GLOBALS_PLATFORM_LIBC_THR_BINDING_H
#define EH_GLOBALS_PLATFORM_LIBC_THR_BINDING_H

// A C library announces POSIX threads in <unistd.h> (_POSIX_THREADS); a
// board's (picolibc, newlib) has none, and may lack the header.
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#if defined(_POSIX_THREADS) && _POSIX_THREADS > 0
#define EH_GLOBALS_POSIX_THREADS 1
#else
#define EH_GLOBALS_POSIX_THREADS 0
#endif

// Where the entry points come from: their POSIX counterparts (1), on a C
// library that lacks them, or the C library's own (0), which on a board are
// those of its scheduler or RTOS. The build says which; compiled without a
// word, the unit binds to the counterparts on glibc, which is known to lack
// the entry points, to the board's own where there are no counterparts, and
// stops anywhere else rather than make an object that calls a null address.
#ifndef EH_GLOBALS_PLATFORM_LAYER
#if defined(__GLIBC__)
#define EH_GLOBALS_PLATFORM_LAYER 1
#elif !EH_GLOBALS_POSIX_THREADS
#define EH_GLOBALS_PLATFORM_LAYER 0
#else
#error "define EH_GLOBALS_PLATFORM_LAYER (1: no __libc_thr_*, 0: has them)"
#endif
#endif
#if EH_GLOBALS_PLATFORM_LAYER && !EH_GLOBALS_POSIX_THREADS
#error \
    "no POSIX threads here: build with -DEH_GLOBALS_PLATFORM_LAYER=0 and give the board the four __libc_thr_* entry points"
#endif
#include "libc_thr.h"

#if EH_GLOBALS_PLATFORM_LAYER
#include <pthread.h>

// The key handle and every other argument pass to the counterpart unchanged:
// the cast compiles only where the counterpart has the entry point's type.
// (A result type and a parameter list cannot take parentheses.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SAME_TYPE(result, entry_point, counterpart, parameters)               \
  static_assert(sizeof(static_cast<result(*) parameters>(&counterpart)) != 0, \
                #entry_point " has the type of " #counterpart);
// NOLINTEND(bugprone-macro-parentheses)
LIBC_THR_ENTRY_POINTS(SAME_TYPE)
#undef SAME_TYPE
#endif

static_assert(sizeof(thread_key_t) == 4, "the key handle is 32 bits");

#if EH_GLOBALS_POSIX_THREADS
#include "posix_threads.h"
#else
#include "board_tasks.h"
#endif

#endif
