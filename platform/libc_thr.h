// SPDX-License-Identifier: BSL-1.0

// Thread-specific data as the C library offers it to the language runtime,
// with the POSIX contract: a key made with a destructor, one value per thread
// and key, and the destructor run with a thread's non-null value when the
// thread ends. Results of 0 mean success.
//
// A C library that lacks these entry points still has their POSIX
// counterparts, with the same contracts and the same key handle. Built with
// EH_GLOBALS_PLATFORM_LAYER=1, each declaration names its counterpart's
// symbol, so every call reaches the thread library's function straight, in
// the intermediate code of a link-time-optimised build too.
#ifndef EH_GLOBALS_PLATFORM_LIBC_THR_H
#define EH_GLOBALS_PLATFORM_LIBC_THR_H

typedef unsigned int thread_key_t;

// X(result, entry point, POSIX counterpart, parameters), one line each.
#define LIBC_THR_ENTRY_POINTS(X)                                             \
  X(int, __libc_thr_keycreate, pthread_key_create,                           \
    (thread_key_t * key, void (*destructor)(void *)))                        \
  X(int, __libc_thr_keydelete, pthread_key_delete, (thread_key_t key))       \
  X(void *, __libc_thr_getspecific, pthread_getspecific, (thread_key_t key)) \
  X(int, __libc_thr_setspecific, pthread_setspecific,                        \
    (thread_key_t key, const void *value))

#if defined(EH_GLOBALS_PLATFORM_LAYER) && EH_GLOBALS_PLATFORM_LAYER
#define LIBC_THR_SYMBOL(counterpart) __asm__(#counterpart)
#else
#define LIBC_THR_SYMBOL(counterpart)
#endif

#define LIBC_THR_DECLARE(result, entry_point, counterpart, parameters) \
  result entry_point parameters LIBC_THR_SYMBOL(counterpart);

#ifdef __cplusplus
extern "C" {
#endif
LIBC_THR_ENTRY_POINTS(LIBC_THR_DECLARE)
#ifdef __cplusplus
}
#endif

#endif
