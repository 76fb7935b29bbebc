// SPDX-License-Identifier: BSL-1.0

// What the board cases (cases.cc) need of a board's scheduler, one file per
// port: tasks that start, yield and end, a wait for them, and a line out.
#ifndef EH_GLOBALS_TESTS_BOARDS_SCHEDULER_H
#define EH_GLOBALS_TESTS_BOARDS_SCHEDULER_H

#ifdef __cplusplus
extern "C" {
#endif

// Starts a task that runs entry and ends when entry returns.
void board_spawn(void (*entry)(void));
// Lets the other tasks run.
void board_yield(void);
// Ends the calling task, at once.
__attribute__((noreturn)) void board_end_task(void);
// Returns once every task that board_spawn started has ended.
void board_wait(void);
// Whether a timer tick switches tasks without their yielding, and the ticks
// so far where it does.
extern const int board_preempts;
unsigned board_ticks(void);

#ifdef __cplusplus
}
#endif

#endif
