// SPDX-License-Identifier: BSL-1.0

// The shared library loaded and unloaded far more often than the C library
// has thread keys, in a process with threads. The program does not link the
// library, so every dlclose really unloads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "abi.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;

namespace {

using Lookup = __cxa_eh_globals *(*)();

struct Loaded {
  void *library = dlopen(EH_GLOBALS_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  Lookup full =
      library ? reinterpret_cast<Lookup>(dlsym(library, "__cxa_get_globals"))
              : nullptr;
  Lookup fast =
      library
          ? reinterpret_cast<Lookup>(dlsym(library, "__cxa_get_globals_fast"))
          : nullptr;
};

bool unloaded() {
  return dlopen(EH_GLOBALS_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr;
}

TEST(Unload, EveryLoadGivesPerThreadRecordsSoEveryUnloadDeletedItsKey) {
  // The C library has 1024 keys: a library that leaked its key at each
  // unload would fall back to the static record well before the end.
  const int cycles = stress_count(3000, 1100);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    Loaded loaded;
    ASSERT_NE(loaded.full, nullptr) << dlerror();
    bool per_thread = false;
    in_new_thread([&] {
      per_thread = loaded.fast() == nullptr && loaded.full() != nullptr &&
                   loaded.fast() == loaded.full();
    });
    ASSERT_TRUE(per_thread) << "cycle " << cycle;
    ASSERT_EQ(dlclose(loaded.library), 0);
    ASSERT_TRUE(unloaded()) << "cycle " << cycle;
  }
}

TEST(Unload, ThreadHoldingARecordEndsCleanlyAfterTheUnload) {
  Loaded loaded;
  ASSERT_NE(loaded.full, nullptr) << dlerror();
  std::mutex mutex;
  std::condition_variable changed;
  enum { starting, holding, unloaded_now } phase = starting;
  bool record_kept = false;
  std::thread holder([&] {
    __cxa_eh_globals *record = loaded.full();
    record->uncaughtExceptions = 5;
    std::unique_lock<std::mutex> lock(mutex);
    phase = holding;
    changed.notify_all();
    changed.wait(lock, [&] { return phase == unloaded_now; });
    // The record stays with the thread; no destructor of the unloaded
    // library runs when the thread ends, so the thread releases it.
    record_kept = record->uncaughtExceptions == 5;
    std::free(record);
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return phase == holding; });
  }
  ASSERT_EQ(dlclose(loaded.library), 0);
  ASSERT_TRUE(unloaded());
  {
    std::lock_guard<std::mutex> lock(mutex);
    phase = unloaded_now;
  }
  changed.notify_all();
  holder.join();
  EXPECT_TRUE(record_kept);
}

// Loaded into a process whose threads are already running, the library gives
// each of them a record of its own: the loader gives every live thread the
// library's thread-local storage, zeroed, at each load. The same threads
// live through the cycles; once the library is unloaded, each frees the
// record it kept, as no destructor of the unloaded library runs.
TEST(Unload, ThreadsStartedBeforeTheLoadEachGetTheirOwnRecordAtEveryLoad) {
  const int count = 4;
  const int cycles = 3;
  std::mutex mutex;
  std::condition_variable changed;
  Loaded *loaded = nullptr;
  int cycle = -1;     // the load the threads may look up in
  int unloads = 0;    // of the loads so far
  int looked_up = 0;  // lookups of all threads in all cycles
  std::vector<std::vector<__cxa_eh_globals *>> records(
      cycles, std::vector<__cxa_eh_globals *>(count));
  std::vector<std::vector<bool>> agreed(cycles, std::vector<bool>(count));
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      std::unique_lock<std::mutex> lock(mutex);
      for (int c = 0; c < cycles; ++c) {
        changed.wait(lock, [&] { return cycle == c; });
        const bool none_yet = loaded->fast() == nullptr;
        __cxa_eh_globals *record = loaded->full();
        record->uncaughtExceptions = static_cast<unsigned>(i);
        records[c][i] = record;
        agreed[c][i] =
            none_yet && loaded->fast() == record &&
            loaded->full()->uncaughtExceptions == record->uncaughtExceptions;
        ++looked_up;
        changed.notify_all();
        changed.wait(lock, [&] { return unloads == c + 1; });
        std::free(record);
      }
    });
  for (int c = 0; c < cycles; ++c) {
    Loaded library;
    ASSERT_NE(library.full, nullptr) << dlerror();
    std::unique_lock<std::mutex> lock(mutex);
    loaded = &library;
    cycle = c;
    changed.notify_all();
    changed.wait(lock, [&] { return looked_up == count * (c + 1); });
    EXPECT_EQ(dlclose(library.library), 0);
    EXPECT_TRUE(unloaded());
    ++unloads;
    changed.notify_all();
  }
  for (std::thread &thread : threads) thread.join();
  for (int c = 0; c < cycles; ++c)
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(agreed[c][i]) << "load " << c << ", thread " << i;
      for (int j = 0; j < i; ++j) EXPECT_NE(records[c][i], records[c][j]);
    }
}

}  // namespace
