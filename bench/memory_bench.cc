// SPDX-License-Identifier: BSL-1.0

// Blocks and bytes allocated for a thread's record, counted by a malloc of
// this program's own: what a thread allocates in its lookups, and what is
// left once it has ended.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "abi.h"

extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);
extern "C" void __libc_free(void *);
extern "C" std::size_t malloc_usable_size(void *);

namespace {

thread_local long thread_blocks;  // allocated by this thread
thread_local long thread_bytes;
std::atomic<long> live_blocks;  // allocated and not yet freed, by anyone

void *counted(void *block, std::size_t size) {
  if (block != nullptr) {
    ++thread_blocks;
    thread_bytes += static_cast<long>(size);
    ++live_blocks;
  }
  return block;
}

}  // namespace

extern "C" void *malloc(std::size_t size) {
  return counted(__libc_malloc(size), size);
}
extern "C" void *calloc(std::size_t n, std::size_t size) {
  return counted(__libc_calloc(n, size), n * size);
}
extern "C" void *realloc(void *block, std::size_t size) {
  if (block == nullptr) return malloc(size);
  return __libc_realloc(block, size);
}
extern "C" void free(void *block) {
  if (block != nullptr) --live_blocks;
  __libc_free(block);
}

namespace {

enum class Lookups { none, fast_only, full };

// Runs one thread that makes the given lookups, and reports what they
// allocated and what was left after the thread ended.
void thread_memory(benchmark::State &state, Lookups lookups) {
  long blocks = 0, bytes = 0, left = 0;
  for (auto _ : state) {
    const long live_before = live_blocks;
    std::thread([&] {
      const long b = thread_blocks, n = thread_bytes;
      if (lookups == Lookups::fast_only)
        benchmark::DoNotOptimize(__cxxabiv1::__cxa_get_globals_fast());
      if (lookups == Lookups::full)
        for (int i = 0; i < 3; ++i)
          benchmark::DoNotOptimize(__cxxabiv1::__cxa_get_globals());
      blocks += thread_blocks - b;
      bytes += thread_bytes - n;
    }).join();
    left += live_blocks - live_before;
  }
  const double threads = static_cast<double>(state.iterations());
  state.counters["blocks_per_thread"] = static_cast<double>(blocks) / threads;
  state.counters["bytes_per_thread"] = static_cast<double>(bytes) / threads;
  state.counters["blocks_left_per_thread"] =
      static_cast<double>(left) / threads;
}

}  // namespace

BENCHMARK_CAPTURE(thread_memory, none, Lookups::none);
BENCHMARK_CAPTURE(thread_memory, fast_only, Lookups::fast_only);
BENCHMARK_CAPTURE(thread_memory, full, Lookups::full);
BENCHMARK_MAIN();
