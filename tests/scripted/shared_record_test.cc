// SPDX-License-Identifier: BSL-1.0

// A process in which every caller shares the one static record: built once
// as a static program without the thread library, and once with threads and
// a key creation scripted to fail. Starts no thread itself, so that the
// static program stays without the thread library.
#include <gtest/gtest.h>
#include <pthread.h>

#include "abi.h"
#include "after_teardown.h"
#include "scripted_platform.h"

#pragma weak pthread_create

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_exception;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

bool threads_present() {
  return reinterpret_cast<void *>(&pthread_create) != nullptr;
}

// Only a failed key creation, in a process with threads, calls the platform.
int expected_thread_data_calls() { return threads_present() ? 1 : 0; }

TEST(SharedRecord, EveryLookupGivesTheSameZeroedRecordAndNothingIsAllocated) {
  // Either no thread library, or one whose key creation was scripted to fail.
  ASSERT_EQ(threads_present(), load.keycreate_result != 0);
  EXPECT_EQ(load.keycreate_calls, expected_thread_data_calls());
  __cxa_eh_globals *shared = __cxa_get_globals();
  EXPECT_EQ(shared->caughtExceptions, nullptr);
  EXPECT_EQ(shared->uncaughtExceptions, 0u);
  // What a caller stores there, only callers change.
  __cxa_exception caught{};
  shared->caughtExceptions = &caught;
  shared->uncaughtExceptions = 2;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(__cxa_get_globals(), shared);
    EXPECT_EQ(__cxa_get_globals_fast(), shared);
  }
  EXPECT_EQ(shared->caughtExceptions, &caught);
  EXPECT_EQ(shared->uncaughtExceptions, 2u);
  *shared = {};
  EXPECT_EQ(calls.thread_data, expected_thread_data_calls());
  EXPECT_EQ(calls.record_mallocs, 0);
}

TEST(SharedRecordDeathTest, TeardownDeletesNothingAndTheRecordStays) {
  EXPECT_EXIT(
      {
        __cxa_eh_globals *shared = __cxa_get_globals();
        shared->uncaughtExceptions = 4;
        exit_then_check([=] {
          return calls.thread_data == expected_thread_data_calls() &&
                 __cxa_get_globals() == shared &&
                 __cxa_get_globals_fast() == shared &&
                 shared->uncaughtExceptions == 4;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

}  // namespace
