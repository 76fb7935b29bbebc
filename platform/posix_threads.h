// SPDX-License-Identifier: BSL-1.0

// What the module needs to know of a system with POSIX threads and
// processes (libc_thr_binding.h): whether the thread library is in the
// process, which process made the key, what a child that fork made may do
// with it, and the check, at load, that the entry points are there.
#ifndef EH_GLOBALS_PLATFORM_POSIX_THREADS_H
#define EH_GLOBALS_PLATFORM_POSIX_THREADS_H

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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
using process_token = pid_t;
static inline process_token process_id() { return getpid(); }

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
