// SPDX-License-Identifier: BSL-1.0

#include "baselines.h"

// The thread-specific data as the module calls it: pthread's, or a board's
// own entry points (EH_GLOBALS_PLATFORM_LAYER, as the build sets it).
#include "libc_thr.h"

namespace {
thread_key_t floor_key;
bool floor_flag;
int floor_fallback;
}  // namespace

__attribute__((noinline)) void *floor_lookup() {
  if (!floor_flag) return &floor_fallback;
  return __libc_thr_getspecific(floor_key);
}

__attribute__((noinline)) void *limit_lookup() {
  static thread_local int record;
  return &record;
}

void init_floor() {
  __libc_thr_keycreate(&floor_key, nullptr);
  floor_flag = true;
}

void init_floor_thread() { __libc_thr_setspecific(floor_key, &floor_fallback); }
