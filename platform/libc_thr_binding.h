// SPDX-License-Identifier: BSL-1.0

// How runtime/eh_globals.cc reaches the thread library: the four entry
// points of libc_thr.h, bound to the C library's own or to their POSIX
// counterparts (EH_GLOBALS_PLATFORM_LAYER), referenced weakly or strongly
// (EH_GLOBALS_STRONG_REFERENCES), the test of whether the thread library is
// in the process, and the check that a process which has it has the entry
// points too. Included by the module's unit alone: every name has internal
// linkage there.
#ifndef EH_GLOBALS_PLATFORM_LIBC_THR_BINDING_H
#define EH_GLOBALS_PLATFORM_LIBC_THR_BINDING_H

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Where the entry points come from: their POSIX counterparts (1), on a C
// library that lacks them, or the C library's own (0). The build says which;
// compiled without a word, the unit binds to the counterparts on glibc, which
// is known to lack the entry points, and stops anywhere else rather than make
// an object that calls a null address.
#ifndef EH_GLOBALS_PLATFORM_LAYER
#ifdef __GLIBC__
#define EH_GLOBALS_PLATFORM_LAYER 1
#else
#error "define EH_GLOBALS_PLATFORM_LAYER (1: no __libc_thr_*, 0: has them)"
#endif
#endif
#include "libc_thr.h"

#if EH_GLOBALS_PLATFORM_LAYER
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

// Weak, so that the module links and loads without the thread library. Only
// pthread_create is tested: a program has it exactly when something in it can
// start a thread, whether the thread functions are a library of their own
// (glibc before 2.34) or part of the C library (musl, glibc since 2.34),
// where a static program takes in only what it references; the four entry
// points are present whenever it is. An archive's object
// (EH_GLOBALS_STRONG_REFERENCES) references the four strongly instead: a
// weak reference takes nothing out of a static C library, and a static
// program that has pthread_create would lack them.
#pragma weak pthread_create
#ifndef EH_GLOBALS_STRONG_REFERENCES
#define WEAK(result, entry_point, counterpart, parameters) \
  extern "C" __attribute__((weak)) result entry_point parameters;
LIBC_THR_ENTRY_POINTS(WEAK)
#undef WEAK
#endif

// Whether the thread library is part of the process.
static inline bool threads_active() { return &pthread_create != nullptr; }

// The calling process, told from a child that fork makes of it.
static inline pid_t process_id() { return getpid(); }

// Whether a child that fork made may delete a key its parent made. glibc's
// deletion takes no lock (uClibc-ng, which defines __GLIBC__ too, has
// glibc's); musl's waits on its key table's lock, which fork leaves as the
// parent's other threads held it.
#ifdef __GLIBC__
constexpr bool forked_child_deletes_keys = true;
#else
constexpr bool forked_child_deletes_keys = false;
#endif

// Ends the process if an entry point is absent from a process that has the
// thread library. Only a weak reference can be null: the module bound to the
// C library's own entry points (EH_GLOBALS_PLATFORM_LAYER=0) and loaded where
// the C library in use lacks them, or where it was left out of the link. The
// first call would jump to address 0; the static record instead would have
// every thread share one caught stack without a word. Called once, at load,
// before any thread can use the module: the line goes out through write(2)
// alone, since nothing of the process may be set up yet.
__attribute__((cold, noinline)) static void require_entry_points() {
  struct entry_point {
    void (*address)();
    const char *missing;
  };
#define ENTRY_POINT(result, name, counterpart, parameters) \
  {reinterpret_cast<void (*)()>(&(name)),                  \
   "eh_globals: the C library lacks " #name                \
   "; rebuild with -DEH_GLOBALS_PLATFORM_LAYER=1\n"},
  const entry_point entry_points[] = {LIBC_THR_ENTRY_POINTS(ENTRY_POINT)};
#undef ENTRY_POINT
  for (const entry_point &entry : entry_points) {
    if (entry.address != nullptr) continue;
    // Nothing is left to do if the write fails.
    const ssize_t written =
        write(STDERR_FILENO, entry.missing, std::strlen(entry.missing));
    static_cast<void>(written);
    std::abort();
  }
}

#endif
