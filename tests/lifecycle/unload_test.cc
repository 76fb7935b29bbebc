// SPDX-License-Identifier: BSL-1.0

// The shared library loaded and unloaded far more often than the C library
// has thread keys, in a process with threads. The program does not link the
// library, so every dlclose really unloads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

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

}  // namespace
