/* SPDX-License-Identifier: BSL-1.0 */

/* A C library's own thread-specific data, standing in for one that offers
 * the four entry points itself: the POSIX contract over a key table of its
 * own, with key handles unlike the thread library's, and a count of every
 * call.
 *
 * A key is a slot of the table; its handle is key_base plus the slot's
 * index, above every key the thread library hands out, so a handle given to
 * the other library's functions is refused there. A slot's generation is odd
 * while its key exists and grows at each creation and deletion; a thread's
 * value counts only under the generation it was set in, so a key made in a
 * reused slot starts with no value in every thread.
 *
 * Destructors run from the destructor of one thread-library key of our own,
 * which a thread's non-null value arms: each time the thread library calls
 * it, it runs one round over the thread's values, and a destructor that sets
 * a value arms it again, so the thread library repeats the rounds up to its
 * own limit. */
#include "libc_thr_standin.h"

#include <errno.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>

#include "libc_thr.h"

enum { slot_count = 64 };
static const thread_key_t key_base = 0x4b000000;

/* generation is stored with release order after destructor, and loaded with
 * acquire order before it; creation and deletion hold table_lock. */
struct slot {
  unsigned generation;
  void (*destructor)(void *);
};
static struct slot table[slot_count];
static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static thread_key_t last_key;

struct value {
  unsigned generation;
  void *value;
};
static __thread struct value values[slot_count];

static pthread_key_t thread_end;
static bool thread_end_made;
static __thread bool thread_end_armed;

static struct libc_thr_standin_counts counts;

static void count(unsigned long *counter) {
  __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

/* The slot of a live key, with its generation; -1 for any other handle. */
static int live_slot(thread_key_t key, unsigned *generation) {
  if (key < key_base || key - key_base >= slot_count) return -1;
  const int index = (int)(key - key_base);
  *generation = __atomic_load_n(&table[index].generation, __ATOMIC_ACQUIRE);
  return *generation % 2 == 1 ? index : -1;
}

static void run_destructors(void *unused) {
  (void)unused;
  thread_end_armed = false;
  for (int index = 0; index < slot_count; ++index) {
    struct value *own = &values[index];
    const unsigned generation =
        __atomic_load_n(&table[index].generation, __ATOMIC_ACQUIRE);
    if (generation % 2 == 0 || own->generation != generation ||
        own->value == NULL)
      continue;
    void *value = own->value;
    own->value = NULL;
    void (*destructor)(void *) =
        __atomic_load_n(&table[index].destructor, __ATOMIC_RELAXED);
    if (destructor == NULL) continue;
    count(&counts.destructor_runs);
    destructor(value);
  }
}

int __libc_thr_keycreate(thread_key_t *key, void (*destructor)(void *)) {
  count(&counts.keycreate);
  int result = EAGAIN;
  pthread_mutex_lock(&table_lock);
  if (!thread_end_made)
    thread_end_made = pthread_key_create(&thread_end, run_destructors) == 0;
  for (int index = 0; thread_end_made && index < slot_count; ++index) {
    struct slot *slot = &table[index];
    if (slot->generation % 2 == 1) continue;
    __atomic_store_n(&slot->destructor, destructor, __ATOMIC_RELAXED);
    __atomic_store_n(&slot->generation, slot->generation + 1, __ATOMIC_RELEASE);
    *key = last_key = key_base + (thread_key_t)index;
    result = 0;
    break;
  }
  pthread_mutex_unlock(&table_lock);
  return result;
}

int __libc_thr_keydelete(thread_key_t key) {
  count(&counts.keydelete);
  unsigned generation;
  pthread_mutex_lock(&table_lock);
  const int index = live_slot(key, &generation);
  if (index >= 0)
    __atomic_store_n(&table[index].generation, generation + 1,
                     __ATOMIC_RELEASE);
  pthread_mutex_unlock(&table_lock);
  if (index >= 0) return 0;
  count(&counts.refused);
  return EINVAL;
}

void *__libc_thr_getspecific(thread_key_t key) {
  count(&counts.getspecific);
  unsigned generation;
  const int index = live_slot(key, &generation);
  if (index < 0) {
    count(&counts.refused);
    return NULL;
  }
  const struct value *own = &values[index];
  return own->generation == generation ? own->value : NULL;
}

int __libc_thr_setspecific(thread_key_t key, const void *value) {
  count(&counts.setspecific);
  unsigned generation;
  const int index = live_slot(key, &generation);
  if (index < 0) {
    count(&counts.refused);
    return EINVAL;
  }
  if (value != NULL && !thread_end_armed) {
    if (pthread_setspecific(thread_end, &thread_end_armed) != 0) return ENOMEM;
    thread_end_armed = true;
  }
  values[index] = (struct value){generation, (void *)value};
  return 0;
}

struct libc_thr_standin_counts libc_thr_standin_read_counts(void) {
  const struct libc_thr_standin_counts now = {
      __atomic_load_n(&counts.keycreate, __ATOMIC_RELAXED),
      __atomic_load_n(&counts.keydelete, __ATOMIC_RELAXED),
      __atomic_load_n(&counts.getspecific, __ATOMIC_RELAXED),
      __atomic_load_n(&counts.setspecific, __ATOMIC_RELAXED),
      __atomic_load_n(&counts.destructor_runs, __ATOMIC_RELAXED),
      __atomic_load_n(&counts.refused, __ATOMIC_RELAXED),
  };
  return now;
}

thread_key_t libc_thr_standin_last_key(void) {
  pthread_mutex_lock(&table_lock);
  const thread_key_t key = last_key;
  pthread_mutex_unlock(&table_lock);
  return key;
}
