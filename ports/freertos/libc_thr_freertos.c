// SPDX-License-Identifier: BSL-1.0

// libc_thr_freertos.h over FreeRTOS 11. The key table changes only inside
// vTaskSuspendAll: no other task runs meanwhile, and interrupts never touch
// it. A deleted key is not made again: FreeRTOS gives no way to clear its
// pointer in every task, and POSIX wants a new key to start null in each.
#include "libc_thr_freertos.h"

#include "FreeRTOS.h"
#include "libc_thr.h"
#include "task.h"

#define KEYS configNUM_THREAD_LOCAL_STORAGE_POINTERS
#define DESTRUCTOR_ROUNDS 4

static struct {
  void (*destructor)(void *);
  int state;  // 0: never made; 1: made; 2: deleted
} keys[KEYS];

// The startup context's values, before the scheduler starts.
static void *startup_values[KEYS];

static int scheduler_started(void) {
  return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED;
}

static int valid(thread_key_t key) {
  return key < KEYS && keys[key].state == 1;
}

int __libc_thr_keycreate(thread_key_t *key, void (*destructor)(void *)) {
  int made = 11;  // EAGAIN
  vTaskSuspendAll();
  for (unsigned int k = 0; k < KEYS && made != 0; ++k) {
    if (keys[k].state != 0) continue;
    keys[k].state = 1;
    keys[k].destructor = destructor;
    *key = k;
    made = 0;
  }
  (void)xTaskResumeAll();
  return made;
}

int __libc_thr_keydelete(thread_key_t key) {
  if (!valid(key)) return 22;  // EINVAL
  vTaskSuspendAll();
  keys[key].state = 2;
  (void)xTaskResumeAll();
  return 0;
}

void *__libc_thr_getspecific(thread_key_t key) {
  if (!valid(key)) return NULL;
  if (!scheduler_started()) return startup_values[key];
  return pvTaskGetThreadLocalStoragePointer(NULL, (BaseType_t)key);
}

int __libc_thr_setspecific(thread_key_t key, const void *value) {
  if (!valid(key)) return 22;  // EINVAL
  if (!scheduler_started())
    startup_values[key] = (void *)value;
  else
    vTaskSetThreadLocalStoragePointer(NULL, (BaseType_t)key, (void *)value);
  return 0;
}

void libc_thr_task_release(void) {
  for (int round = 0, again = 1; again && round < DESTRUCTOR_ROUNDS; ++round) {
    again = 0;
    for (BaseType_t k = 0; k < KEYS; ++k) {
      void *value = pvTaskGetThreadLocalStoragePointer(NULL, k);
      if (value == NULL || keys[k].state != 1 || keys[k].destructor == NULL)
        continue;
      vTaskSetThreadLocalStoragePointer(NULL, k, NULL);
      keys[k].destructor(value);
      again = 1;
    }
  }
}

void libc_thr_task_exit(void) {
  libc_thr_task_release();
  vTaskDelete(NULL);
  for (;;) {
  }
}
