// SPDX-License-Identifier: BSL-1.0

// What the module needs to know of a board without POSIX threads
// (libc_thr_binding.h): a C library such as picolibc or newlib, under a
// scheduler or an RTOS of the board's that gives each task its thread-
// specific data through the four entry points of libc_thr.h.
//
// Every task is a thread. The entry points are referenced strongly, whatever
// EH_GLOBALS_STRONG_REFERENCES says: a board links one static program, whose
// link fails, naming the entry point, where the board lacks one, rather than
// load a module that calls a null address. Threads are then always present:
// the key is made as the module is initialised, before the scheduler starts,
// and a port must serve it from the startup context on. There is one process,
// never forked: the teardown always deletes the key.
#ifndef EH_GLOBALS_PLATFORM_BOARD_TASKS_H
#define EH_GLOBALS_PLATFORM_BOARD_TASKS_H

static inline bool threads_active() { return true; }

using process_token = int;
static inline process_token process_id() { return 0; }

constexpr bool forked_child_deletes_keys = true;

// Strong references cannot be null: a missing entry point fails the link.
static inline void require_entry_points() {}

#endif
