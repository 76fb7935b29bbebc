// The C library's thread-specific-data entry points for C libraries that
// lack them, over POSIX threads. The key handles are the same.
#include "libc_thr.h"

#include <pthread.h>
#include <type_traits>

static_assert(std::is_same<pthread_key_t, thread_key_t>::value,
              "thread keys are passed through unchanged");

int __libc_thr_keycreate(thread_key_t *key, void (*destructor)(void *)) {
  return pthread_key_create(key, destructor);
}

int __libc_thr_keydelete(thread_key_t key) { return pthread_key_delete(key); }

void *__libc_thr_getspecific(thread_key_t key) {
  return pthread_getspecific(key);
}

int __libc_thr_setspecific(thread_key_t key, const void *value) {
  return pthread_setspecific(key, value);
}
