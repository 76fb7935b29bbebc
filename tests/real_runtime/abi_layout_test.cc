// SPDX-License-Identifier: BSL-1.0

// The layout abi.h chooses, against the platform runtime's own. The program
// defines the two lookups itself, over a block of words larger than either
// record, so that what the runtime writes is seen whatever the layout: the
// header's size and the class's place in it from a caught exception, and
// the record's third word from a cleanup that an exception propagates
// through.
#include <gtest/gtest.h>

#include <cstring>

#include "abi.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_exception;

namespace {

void *words[8];

__cxa_eh_globals *record() {
  return reinterpret_cast<__cxa_eh_globals *>(words);
}

}  // namespace

extern "C" __cxa_eh_globals *__cxxabiv1::__cxa_get_globals()
    EH_GLOBALS_NOTHROW {
  return record();
}

extern "C" __cxa_eh_globals *__cxxabiv1::__cxa_get_globals_fast()
    EH_GLOBALS_NOTHROW {
  return record();
}

namespace {

struct Thrown {
  Thrown()
      : header(static_cast<__cxa_exception *>(static_cast<void *>(this)) - 1) {}
  __cxa_exception *header;  // where the chosen layout puts the header
};

TEST(AbiLayout, TheHeaderAndItsClassAreWhereTheRuntimePutsThem) {
  try {
    throw Thrown();
  } catch (Thrown &thrown) {
    auto *top = static_cast<__cxa_exception *>(words[0]);
    ASSERT_EQ(top, thrown.header);
    EXPECT_EQ(std::memcmp(&top->unwindHeader.exception_class,
                          &__cxxabiv1::primary_exception_class, 8),
              0);
  }
  EXPECT_EQ(words[0], nullptr);
}

void *third_word_in_cleanup;

struct Cleanup {
  ~Cleanup() { third_word_in_cleanup = words[2]; }
};

__attribute__((noinline)) void throw_through_cleanup() {
  Cleanup cleanup;
  throw Thrown();
}

TEST(AbiLayout, TheRuntimeWritesAThirdWordOnlyWhereTheRecordHasOne) {
  const bool three_words = sizeof(__cxa_eh_globals) == 3 * sizeof(void *);
  EXPECT_EQ(three_words, EH_GLOBALS_EHABI == 1);
  third_word_in_cleanup = &third_word_in_cleanup;
  try {
    throw_through_cleanup();
  } catch (Thrown &thrown) {
    EXPECT_EQ(third_word_in_cleanup, three_words ? thrown.header : nullptr);
  }
  EXPECT_EQ(words[2], nullptr);
}

}  // namespace
