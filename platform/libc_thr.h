// Thread-specific data as the C library offers it to the language runtime,
// with the POSIX contract: a key made with a destructor, one value per thread
// and key, and the destructor run with a thread's non-null value when the
// thread ends. Results of 0 mean success.
#ifndef EH_GLOBALS_PLATFORM_LIBC_THR_H
#define EH_GLOBALS_PLATFORM_LIBC_THR_H

typedef unsigned int thread_key_t;

#ifdef __cplusplus
extern "C" {
#endif
int __libc_thr_keycreate(thread_key_t *key, void (*destructor)(void *));
int __libc_thr_keydelete(thread_key_t key);
void *__libc_thr_getspecific(thread_key_t key);
int __libc_thr_setspecific(thread_key_t key, const void *value);
#ifdef __cplusplus
}
#endif

#endif
