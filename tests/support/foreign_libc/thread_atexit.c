// SPDX-License-Identifier: BSL-1.0

// glibc's __cxa_thread_atexit_impl over a thread-specific-data key, for the
// stand-in C++ toolchain of cmake/foreign-libc.cmake: its C++ runtime, built
// for glibc, registers each thread_local object's destructor through it. A C
// library without it (musl) gets, from a C++ runtime built for it, the same
// as this: the destructors of a thread, newest first, run by the destructor
// of a key that the runtime makes at the first registration. The main
// thread's are not run at exit. Linked hidden into each program and shared
// library, as the C++ runtime's support archive is.
#include <pthread.h>
#include <stdlib.h>

struct registration {
  void (*destructor)(void *);
  void *object;
  struct registration *next;
};

static pthread_key_t key;
static pthread_once_t key_made = PTHREAD_ONCE_INIT;

// Each destructor may register more; the list is taken afresh after each.
static void run_destructors(void *value) {
  for (struct registration *newest = value; newest != NULL;
       newest = pthread_getspecific(key)) {
    pthread_setspecific(key, newest->next);
    newest->destructor(newest->object);
    free(newest);
  }
}

static void make_key(void) {
  if (pthread_key_create(&key, run_destructors) != 0) abort();
}

__attribute__((visibility("hidden"))) int __cxa_thread_atexit_impl(
    void (*destructor)(void *), void *object, void *dso) {
  (void)dso;
  pthread_once(&key_made, make_key);
  struct registration *registration = malloc(sizeof *registration);
  if (registration == NULL) return -1;
  *registration =
      (struct registration){destructor, object, pthread_getspecific(key)};
  return pthread_setspecific(key, registration);
}
