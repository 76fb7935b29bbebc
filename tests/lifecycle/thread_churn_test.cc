// SPDX-License-Identifier: BSL-1.0

// Many short threads, in batches, each making its record and most leaving
// caught exceptions behind for the library to destroy as they end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "abi.h"
#include "test_support.h"

namespace {

std::unique_ptr<std::atomic<unsigned char>[]> destructions;

struct Leftover {
  int id;
  ~Leftover() { ++destructions[id]; }
};

constexpr int kMostLeftovers = 3;

// Thread t leaves t % 4 exceptions, with ids from t * kMostLeftovers.
void churn(int first, int count) {
  std::vector<std::thread> batch;
  for (int t = first; t < first + count; ++t)
    batch.emplace_back([t] {
      __cxxabiv1::__cxa_get_globals();
      leave_caught(t % (kMostLeftovers + 1),
                   [t](int i) { return Leftover{t * kMostLeftovers + i}; });
    });
  for (auto &thread : batch) thread.join();
}

TEST(ThreadChurn, EveryLeftoverIsDestroyedOnceAndTheHeapReturns) {
  SKIP_IF_EMULATOR_CANNOT(EmulatorFault::thread_churn);
  ASSERT_TRUE(heap_is_exact()) << "run with " EH_GLOBALS_HEAP_TUNABLES;
  constexpr int kBatch = 64;
  const int threads = stress_count(100000, 2 * kBatch) / kBatch * kBatch;
  const auto ids = static_cast<std::size_t>(threads + kBatch) * kMostLeftovers;
  destructions.reset(new std::atomic<unsigned char>[ids]());

  // The first batches settle the thread library's and the runtime's caches.
  churn(threads, kBatch);
  churn(threads, kBatch);
  for (int id = threads * kMostLeftovers;
       id < (threads + kBatch) * kMostLeftovers; ++id)
    destructions[id] = 0;
  const std::size_t heap_before = heap_in_use();
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < threads; first += kBatch) churn(first, kBatch);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  const std::size_t heap_after = heap_in_use();

  long leftovers = 0;
  for (int t = 0; t < threads; ++t) {
    const int expected = t % (kMostLeftovers + 1);
    for (int i = 0; i < kMostLeftovers; ++i) {
      const int times = destructions[t * kMostLeftovers + i];
      ASSERT_EQ(times, i < expected ? 1 : 0)
          << "thread " << t << ", exception " << i;
    }
    leftovers += expected;
  }
  EXPECT_EQ(heap_after, heap_before);
  std::printf(
      "%d threads, %ld leftover exceptions destroyed, %.2f s; heap in "
      "use %zu bytes before, %zu after\n",
      threads, leftovers, took.count(), heap_before, heap_after);
}

}  // namespace
