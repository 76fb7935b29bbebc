// SPDX-License-Identifier: BSL-1.0

#include "baselines.h"

#include <pthread.h>

namespace {
pthread_key_t floor_key;
bool floor_flag;
int floor_fallback;
}  // namespace

// Never inlined, so the measured cost includes a real call even under link-time optimisation.
__attribute__((noinline)) void *floor_lookup() {
  if (!floor_flag) return &floor_fallback;
  return pthread_getspecific(floor_key);
}

__attribute__((noinline)) void *limit_lookup() {
  static thread_local int record;
  return &record;
}

// Must finish before other threads call floor_lookup, which reads the plain bool without
// synchronisation.
void init_floor() {
  pthread_key_create(&floor_key, nullptr);
  floor_flag = true;
}

void init_floor_thread() { pthread_setspecific(floor_key, &floor_fallback); }
