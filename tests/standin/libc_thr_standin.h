// SPDX-License-Identifier: BSL-1.0

// What the stand-in C library's thread-specific data tells the tests: how
// often each entry point was called, and the key it made last.
#ifndef EH_GLOBALS_TESTS_LIBC_THR_STANDIN_H
#define EH_GLOBALS_TESTS_LIBC_THR_STANDIN_H

#include "libc_thr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct libc_thr_standin_counts {
  unsigned long keycreate;
  unsigned long keydelete;
  unsigned long getspecific;
  unsigned long setspecific;
  unsigned long destructor_runs;  // key destructors run at thread end
  unsigned long refused;          // calls with a handle of no live key
};

// The counts since the process started.
struct libc_thr_standin_counts libc_thr_standin_read_counts(void);

// The handle the last successful __libc_thr_keycreate gave.
thread_key_t libc_thr_standin_last_key(void);

#ifdef __cplusplus
}
#endif

#endif
