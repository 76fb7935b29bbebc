// SPDX-License-Identifier: BSL-1.0

// A cooperative scheduler of tasks for a board without an operating system,
// with the thread-specific data that eh_globals needs of a board's C library:
// the four __libc_thr_* entry points of platform/libc_thr.h, under POSIX's
// contract. The example a board's own scheduler copies.
//
// The startup context, in which main runs, is a task too, the first: it has
// its own thread-specific data from the first instruction on, and takes its
// turn among the others. A task runs until it yields or ends; tasks run in
// the order they were started.
#ifndef EH_GLOBALS_PORTS_TASKS_H
#define EH_GLOBALS_PORTS_TASKS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// How many tasks, the startup context included, may live at once, and how
// many keys the thread-specific data holds.
#define TASKS_MAX 16
#define TASKS_KEYS 8

// Starts a task that runs entry(argument) on the given stack, and ends when
// entry returns; it first runs at a later task_yield. Returns 0, or -1 where
// TASKS_MAX tasks live already.
int task_start(void (*entry)(void *), void *argument, void *stack,
               size_t stack_size);

// Lets the next task run; returns when the calling task's turn comes again.
void task_yield(void);

// Ends the calling task, not the startup context: runs the destructors of
// its thread-specific data, on the task, then never lets it run again.
__attribute__((noreturn)) void task_exit(void);

// How many tasks live beside the startup context.
int tasks_alive(void);

#ifdef __cplusplus
}
#endif

#endif
