// SPDX-License-Identifier: BSL-1.0

// The thread-specific data that eh_globals needs of a board's C library
// (the four __libc_thr_* entry points of platform/libc_thr.h), over
// FreeRTOS's task-local storage pointers: one key per pointer
// (configNUM_THREAD_LOCAL_STORAGE_POINTERS of them), a destructor per key,
// run by libc_thr_task_exit on the ending task. Before the scheduler starts,
// the startup context has values of its own.
#ifndef EH_GLOBALS_PORTS_LIBC_THR_FREERTOS_H
#define EH_GLOBALS_PORTS_LIBC_THR_FREERTOS_H

#ifdef __cplusplus
extern "C" {
#endif

// Runs the destructors of the calling task's values, on the task, in rounds
// while values remain (at most 4, as POSIX has it), leaving them null: what
// a thread's end runs. For a task that must do more between its values'
// release and its deletion.
void libc_thr_task_release(void);

// Ends the calling task: libc_thr_task_release, then vTaskDelete(NULL). A
// task that uses the library ends so, never by vTaskDelete(NULL) alone,
// which leaves its values to no destructor: FreeRTOS frees a deleted task's
// memory later, from the idle task, where the values are no longer its own.
__attribute__((noreturn)) void libc_thr_task_exit(void);

#ifdef __cplusplus
}
#endif

#endif
