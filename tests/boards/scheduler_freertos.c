// SPDX-License-Identifier: BSL-1.0

// The board cases' scheduler over FreeRTOS and ports/freertos: every task,
// the cases' own included, of one priority, sliced by the tick.
#include "FreeRTOS.h"
#include "libc_thr_freertos.h"
#include "scheduler.h"
#include "task.h"

const int board_preempts = 1;
unsigned board_ticks(void) { return xTaskGetTickCount(); }

#define STACK_WORDS 2048

static volatile int alive;

static void run(void *entry) {
  ((void (*)(void))entry)();
  board_end_task();
}

void board_spawn(void (*entry)(void)) {
  taskENTER_CRITICAL();
  ++alive;
  taskEXIT_CRITICAL();
  if (xTaskCreate(run, "case", STACK_WORDS, (void *)entry, 1, NULL) != pdPASS) {
    taskENTER_CRITICAL();
    --alive;
    taskEXIT_CRITICAL();
  }
}

void board_yield(void) { taskYIELD(); }

// The task's values released before it counts as ended.
void board_end_task(void) {
  libc_thr_task_release();
  taskENTER_CRITICAL();
  --alive;
  taskEXIT_CRITICAL();
  vTaskDelete(NULL);
  for (;;) {
  }
}

// Delays rather than yields, so that the idle task frees the ended tasks.
void board_wait(void) {
  while (alive > 0) vTaskDelay(1);
}

void board_cases(void);

static void cases(void *unused) {
  (void)unused;
  board_cases();
}

int main(void) {
  xTaskCreate(cases, "cases", STACK_WORDS, NULL, 1, NULL);
  vTaskStartScheduler();
  return 1;
}
