// SPDX-License-Identifier: BSL-1.0

// The board cases' scheduler over ports/tasks.
#include "scheduler.h"
#include "tasks.h"

const int board_preempts = 0;
unsigned board_ticks(void) { return 0; }

static char stacks[TASKS_MAX][16 * 1024] __attribute__((aligned(16)));

static void run(void *entry) { ((void (*)(void))entry)(); }

void board_spawn(void (*entry)(void)) {
  // A stack is free once its task has ended, which board_wait awaits: the
  // cases start at most TASKS_MAX - 1 tasks between two waits.
  static int next;
  next = next % (TASKS_MAX - 1) + 1;
  task_start(run, (void *)entry, stacks[next], sizeof stacks[next]);
}

void board_yield(void) { task_yield(); }

void board_end_task(void) { task_exit(); }

void board_wait(void) {
  while (tasks_alive() > 0) task_yield();
}

void board_cases(void);

// The cases run in the startup context, the first task.
int main(void) {
  board_cases();
  return 1;
}
