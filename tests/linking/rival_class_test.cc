// SPDX-License-Identifier: BSL-1.0

// Each library linked into a program whose own unit, linked ahead of it,
// defines __cxxabiv1::__eh_globals_init too (rival_class.h): the module must
// run its own constructor and destructor, and the rival only on its object.
#include "rival_class.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>

#include "abi.h"
#include "after_teardown.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

TEST(BesideARivalClass, TheModuleMadeItsKeyAndEachThreadGetsItsOwnRecord) {
  EXPECT_EQ(rival_constructions, 1) << "the rival ran for its object only";
  __cxa_eh_globals *mine = __cxa_get_globals();
  in_new_thread([mine] {
    EXPECT_EQ(__cxa_get_globals_fast(), nullptr);
    __cxa_eh_globals *theirs = __cxa_get_globals();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
  });
}

// The key under which the calling thread's value is the given record.
pthread_key_t key_holding(const void *record) {
  for (pthread_key_t key = 0; key < PTHREAD_KEYS_MAX; ++key)
    if (pthread_getspecific(key) == record) return key;
  return PTHREAD_KEYS_MAX;
}

TEST(BesideARivalClassDeathTest, TheModulesTeardownDeletesItsKey) {
  EXPECT_EXIT(
      {
        __cxa_eh_globals *own = __cxa_get_globals();
        const pthread_key_t key = key_holding(own);
        exit_then_check([=] {
          // A deleted key gives every thread null.
          return key != PTHREAD_KEYS_MAX &&
                 pthread_getspecific(key) == nullptr &&
                 __cxa_get_globals() != own && rival_destructions == 1;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

}  // namespace
