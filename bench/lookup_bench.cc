// SPDX-License-Identifier: BSL-1.0

// The lookups' steady paths against the floor and the machine's limit, with
// one thread and with one per core; a thread's first full lookup and its end
// against a bare thread start and join.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "abi.h"
#include "baselines.h"

namespace {

using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

// Each benchmark thread makes its record before it is measured.
void steady_fast(benchmark::State &state) {
  __cxa_get_globals();
  for (auto _ : state) benchmark::DoNotOptimize(__cxa_get_globals_fast());
}

void steady_full(benchmark::State &state) {
  __cxa_get_globals();
  for (auto _ : state) benchmark::DoNotOptimize(__cxa_get_globals());
}

void steady_floor(benchmark::State &state) {
  init_floor_thread();
  for (auto _ : state) benchmark::DoNotOptimize(floor_lookup());
}

void steady_limit(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(limit_lookup());
}

void thread_bare(benchmark::State &state) {
  for (auto _ : state) std::thread([] {}).join();
}

void thread_with_record(benchmark::State &state) {
  for (auto _ : state)
    std::thread([] { benchmark::DoNotOptimize(__cxa_get_globals()); }).join();
}

// The cores this process may run on.
int cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

}  // namespace

BENCHMARK(steady_fast)->Threads(1)->Threads(cores())->UseRealTime();
BENCHMARK(steady_full)->Threads(1)->Threads(cores())->UseRealTime();
BENCHMARK(steady_floor)->Threads(1)->Threads(cores())->UseRealTime();
BENCHMARK(steady_limit)->Threads(1)->Threads(cores())->UseRealTime();
BENCHMARK(thread_bare);
BENCHMARK(thread_with_record);

int main(int argc, char **argv) {
  init_floor();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
}
