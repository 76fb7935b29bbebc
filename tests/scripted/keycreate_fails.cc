// SPDX-License-Identifier: BSL-1.0

// Scripts the key's creation to fail, before the module is initialised, and
// checks that other threads share the static record too.
#include <gtest/gtest.h>

#include <cerrno>

#include "scripted_platform.h"
#include "test_support.h"

LoadRecord load{EAGAIN};

namespace {

TEST(KeyCreationFailed, EveryThreadSharesTheStaticRecord) {
  __cxxabiv1::__cxa_eh_globals *shared = __cxxabiv1::__cxa_get_globals();
  const int thread_data_calls = calls.thread_data;
  for (int i = 0; i < 3; ++i)
    in_new_thread([&] {
      EXPECT_EQ(__cxxabiv1::__cxa_get_globals_fast(), shared);
      EXPECT_EQ(__cxxabiv1::__cxa_get_globals(), shared);
    });
  EXPECT_EQ(calls.thread_data, thread_data_calls);
  EXPECT_EQ(calls.record_mallocs, 0);
}

}  // namespace
