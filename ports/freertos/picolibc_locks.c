// SPDX-License-Identifier: BSL-1.0

// picolibc's locks (its malloc's among them) under FreeRTOS: each lock is
// the scheduler's suspension, which nests, so every lock is recursive, and
// no task runs beside the one that holds it. Not from an interrupt. These
// replace picolibc's single-threaded definitions, all of them and the
// library's one lock object, so that none of picolibc's is linked beside.
#include <sys/lock.h>

#include "FreeRTOS.h"
#include "task.h"

struct __lock {
  char unused;
};
struct __lock __lock___libc_recursive_mutex;

void __retarget_lock_init(_LOCK_T *lock) {
  *lock = &__lock___libc_recursive_mutex;
}
void __retarget_lock_init_recursive(_LOCK_T *lock) {
  __retarget_lock_init(lock);
}
void __retarget_lock_close(_LOCK_T lock) { (void)lock; }
void __retarget_lock_close_recursive(_LOCK_T lock) { (void)lock; }
void __retarget_lock_acquire(_LOCK_T lock) {
  (void)lock;
  vTaskSuspendAll();
}
void __retarget_lock_acquire_recursive(_LOCK_T lock) {
  __retarget_lock_acquire(lock);
}
int __retarget_lock_try_acquire(_LOCK_T lock) {
  __retarget_lock_acquire(lock);
  return 1;
}
int __retarget_lock_try_acquire_recursive(_LOCK_T lock) {
  return __retarget_lock_try_acquire(lock);
}
void __retarget_lock_release(_LOCK_T lock) {
  (void)lock;
  (void)xTaskResumeAll();
}
void __retarget_lock_release_recursive(_LOCK_T lock) {
  __retarget_lock_release(lock);
}
