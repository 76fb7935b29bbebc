// SPDX-License-Identifier: BSL-1.0

// One throw and catch of an int through one frame, with the platform's C++
// runtime calling whichever lookups the program links: ours, or the ideal
// ones.
#include <benchmark/benchmark.h>

#include "abi.h"

namespace {

__attribute__((noinline)) void thrower(int value) { throw value; }

void throw_catch(benchmark::State &state) {
  // The runtime's lookups must be the program's own: the first lookup, made
  // here, is the one the runtime's calls reach too.
  __cxxabiv1::__cxa_get_globals();
  for (auto _ : state) {
    try {
      thrower(1);
    } catch (int caught) {
      benchmark::DoNotOptimize(caught);
    }
  }
}

}  // namespace

BENCHMARK(throw_catch);
BENCHMARK_MAIN();
