// SPDX-License-Identifier: BSL-1.0

// What the lookups are measured against, each behind one call.
#ifndef EH_GLOBALS_BENCH_BASELINES_H
#define EH_GLOBALS_BENCH_BASELINES_H

// The floor of this design: a flag test and one bare pthread_getspecific
// (on a board, the board's __libc_thr_getspecific).
void *floor_lookup();
// The machine's limit: a thread_local read.
void *limit_lookup();
// Makes the floor's key and sets its flag.
void init_floor();
// Gives the calling thread a value under the floor's key, as each thread has
// its record.
void init_floor_thread();

#endif
