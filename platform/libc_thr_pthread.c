/* The C library's thread-specific-data entry points for C libraries that
 * lack them, over POSIX threads. Each entry point is its POSIX counterpart,
 * bound when the program is loaded: the contracts and the key handles are
 * the same, and a call goes straight to the C library, with no hop through
 * this layer. */
#include <pthread.h>

#include "libc_thr.h"

_Static_assert(sizeof(pthread_key_t) == sizeof(thread_key_t),
               "thread keys are passed through unchanged");
_Static_assert((pthread_key_t)-1 > 0, "both key handles are unsigned");

typedef int keycreate_fn(thread_key_t *, void (*)(void *));
typedef int keydelete_fn(thread_key_t);
typedef void *getspecific_fn(thread_key_t);
typedef int setspecific_fn(thread_key_t, const void *);

/* Named only by the ifunc attributes below. */
#define RESOLVER static __attribute__((used))
RESOLVER keycreate_fn *resolve_keycreate(void) { return pthread_key_create; }
RESOLVER keydelete_fn *resolve_keydelete(void) { return pthread_key_delete; }
RESOLVER getspecific_fn *resolve_getspecific(void) {
  return pthread_getspecific;
}
RESOLVER setspecific_fn *resolve_setspecific(void) {
  return pthread_setspecific;
}

keycreate_fn __libc_thr_keycreate __attribute__((ifunc("resolve_keycreate")));
keydelete_fn __libc_thr_keydelete __attribute__((ifunc("resolve_keydelete")));
getspecific_fn __libc_thr_getspecific
    __attribute__((ifunc("resolve_getspecific")));
setspecific_fn __libc_thr_setspecific
    __attribute__((ifunc("resolve_setspecific")));
