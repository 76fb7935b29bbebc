// SPDX-License-Identifier: BSL-1.0

// The module on a C library that offers the thread-specific-data entry
// points itself, the stand-in of libc_thr_standin.c: the key is the C
// library's, and every call the module makes reaches it. Built once against
// the static archive and once against the shared library.
#include "libc_thr_standin.h"

#include <gtest/gtest.h>

#include "abi.h"
#include "after_teardown.h"
#include "libc_thr.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

struct Tag {
  int id;
};

TEST(LibcThrStandin, TheModuleMadeItsKeyWithTheCLibraryAtLoad) {
  const libc_thr_standin_counts counts = libc_thr_standin_read_counts();
  EXPECT_EQ(counts.keycreate, 1u);
  EXPECT_EQ(counts.keydelete, 0u);
  EXPECT_EQ(counts.refused, 0u);
}

TEST(LibcThrStandin, ThreadsKeepTheirRecordsUnderTheCLibrarysKey) {
  const thread_key_t key = libc_thr_standin_last_key();
  const libc_thr_standin_counts before = libc_thr_standin_read_counts();
  const unsigned long threads = 4;
  for (unsigned long i = 0; i < threads; ++i) {
    in_new_thread([key, i] {
      try {
        throw Tag{static_cast<int>(i)};
      } catch (Tag &tag) {
        __cxa_eh_globals *globals = __cxa_get_globals_fast();
        ASSERT_NE(globals, nullptr);
        EXPECT_EQ(globals->caughtExceptions, header_of(tag));
        EXPECT_EQ(__libc_thr_getspecific(key), globals);
      }
    });
  }
  const libc_thr_standin_counts after = libc_thr_standin_read_counts();
  EXPECT_EQ(after.keycreate, 1u);
  // Each thread's record is set once, and released by the C library's
  // destructor run as the thread ends.
  EXPECT_EQ(after.setspecific - before.setspecific, threads);
  EXPECT_EQ(after.destructor_runs - before.destructor_runs, threads);
  // Beside the test's own call, each thread's lookups during the throw.
  EXPECT_GT(after.getspecific - before.getspecific, 2 * threads);
  EXPECT_EQ(after.refused, 0u);
}

TEST(LibcThrStandinTeardownDeathTest, ExitDeletesTheKeyWithTheCLibrary) {
  EXPECT_EXIT(
      {
        __cxa_eh_globals *own = __cxa_get_globals();
        exit_then_check([=] {
          const libc_thr_standin_counts counts = libc_thr_standin_read_counts();
          return counts.keydelete == 1 && counts.refused == 0 &&
                 __cxa_get_globals() != own;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

}  // namespace
