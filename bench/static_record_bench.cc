// SPDX-License-Identifier: BSL-1.0

// The lookups in the static-record mode: the module linked with a platform
// whose key creation fails, so every call takes the flag test's first branch.
#include <benchmark/benchmark.h>

#include <cerrno>

#include "abi.h"
#include "libc_thr.h"

extern "C" int __libc_thr_keycreate(thread_key_t *, void (*)(void *)) {
  return EAGAIN;
}

// The module stops a process with threads that lacks any of the four entry
// points; with no key made, it calls none of these.
extern "C" int __libc_thr_keydelete(thread_key_t) { return EINVAL; }
extern "C" void *__libc_thr_getspecific(thread_key_t) { return nullptr; }
extern "C" int __libc_thr_setspecific(thread_key_t, const void *) {
  return EINVAL;
}

namespace {

void static_fast(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(__cxxabiv1::__cxa_get_globals_fast());
}

void static_full(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(__cxxabiv1::__cxa_get_globals());
}

}  // namespace

BENCHMARK(static_fast);
BENCHMARK(static_full);
BENCHMARK_MAIN();
