/* The C library's thread-specific-data entry points for C libraries that
 * lack them, over POSIX threads: the contracts and the key handles are the
 * same, so each entry point passes its arguments through unchanged.
 *
 * Plain functions, each a tail call into its POSIX counterpart, bound by
 * ordinary relocations before anything runs: nothing here depends on the
 * order in which the loader applies them. */
#include <pthread.h>

#include "libc_thr.h"

_Static_assert(sizeof(pthread_key_t) == sizeof(thread_key_t),
               "thread keys are passed through unchanged");
_Static_assert((pthread_key_t)-1 > 0, "both key handles are unsigned");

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
