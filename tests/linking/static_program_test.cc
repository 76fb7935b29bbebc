// SPDX-License-Identifier: BSL-1.0

// A program linked -static that uses no threads, with the real runtime: it
// has no thread library, so everything runs on the one static record.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include "abi.h"
#include "test_support.h"

#pragma weak pthread_create

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

struct Tag {
  int id;
};

TEST(StaticProgram, RunsOnTheOneStaticRecordAndAllocatesNothingForIt) {
  ASSERT_EQ(reinterpret_cast<void *>(&pthread_create), nullptr);
  const std::size_t in_use = mallinfo2().uordblks;
  __cxa_eh_globals *shared = __cxa_get_globals();
  EXPECT_EQ(__cxa_get_globals_fast(), shared);
  EXPECT_EQ(mallinfo2().uordblks, in_use);
  EXPECT_EQ(shared->caughtExceptions, nullptr);
  EXPECT_EQ(shared->uncaughtExceptions, 0u);
  try {
    throw Tag{1};
  } catch (Tag &outer) {
    EXPECT_EQ(shared->caughtExceptions, header_of(outer));
    try {
      throw Tag{2};
    } catch (Tag &inner) {
      EXPECT_EQ(shared->caughtExceptions, header_of(inner));
      EXPECT_EQ(shared->caughtExceptions->nextException, header_of(outer));
    }
  }
  EXPECT_EQ(shared->caughtExceptions, nullptr);
  EXPECT_EQ(__cxa_get_globals(), shared);
}

}  // namespace
