// SPDX-License-Identifier: BSL-1.0
//
// What releasing a thread's record through the key's destructor implies,
// pinned where the C library makes it deterministic: the release comes after
// the thread's thread_local objects are destroyed; a record that another
// key's destructor makes in the C library's last destructor round is left;
// and which exit handlers run after the exit teardown, on the static record,
// depends on how the library is linked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "abi.h"
#include "after_teardown.h"
#include "exit_observer.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

struct Tag {
  int id;
};

std::mutex events_mutex;
std::vector<std::string> events;

void log_event(const char *event) {
  std::lock_guard<std::mutex> lock(events_mutex);
  events.emplace_back(event);
}

struct ThreadRegistry {
  void enrol() {}
  ~ThreadRegistry() { log_event("thread_local destroyed"); }
};
thread_local ThreadRegistry registry;

struct Leftover {
  ~Leftover() { log_event("leftover destroyed"); }
};

// A leftover's destructor must not use the thread's thread_local objects:
// they are gone when it runs.
TEST(KeyDestructorPhase, ReleasesLeftoversAfterTheThreadLocalObjects) {
  events.clear();
  in_new_thread([] {
    registry.enrol();
    leave_caught(1, [](int) { return Leftover{}; });
  });
  EXPECT_EQ(events, (std::vector<std::string>{"thread_local destroyed",
                                              "leftover destroyed"}));
}

// Another key, made after the module's, whose destructor looks the record up
// in a given round of the C library's destructor rounds. The thread library
// calls the destructors of a round in the order the keys were made, so the
// module's runs before it in each: a record made in an earlier round is freed
// in the next; one made in the last round is left, and nothing frees it.
struct Round {
  const char *name;
  std::ptrdiff_t round;  // 1 to PTHREAD_DESTRUCTOR_ITERATIONS
  void (*look_up)();
};

volatile int uncaught_seen;  // stored, so that the pure call is made

void count_uncaught() { uncaught_seen = std::uncaught_exceptions(); }

void throw_and_catch() {
  try {
    throw Tag{1};
  } catch (Tag &) {
  }
}

Round looking_up;
pthread_key_t later_key;
std::mutex left_mutex;
std::vector<__cxa_eh_globals *> left_records;

// The key's value marks the round it is in, rounds[1] the first: the
// destructor sets it again for the next, so that it runs in every round.
char rounds[PTHREAD_DESTRUCTOR_ITERATIONS + 1];

void later_key_destructor(void *value) {
  const std::ptrdiff_t round = static_cast<char *>(value) - rounds;
  if (round == looking_up.round) {
    looking_up.look_up();
    if (round == PTHREAD_DESTRUCTOR_ITERATIONS) {
      std::lock_guard<std::mutex> lock(left_mutex);
      left_records.push_back(__cxa_get_globals_fast());
    }
  }
  if (round < PTHREAD_DESTRUCTOR_ITERATIONS)
    pthread_setspecific(later_key, &rounds[round + 1]);
}

class LaterKeyDestructor : public ::testing::TestWithParam<Round> {};

TEST_P(LaterKeyDestructor, LeavesOneRecordPerThreadOnlyInTheLastRound) {
  ASSERT_TRUE(heap_is_exact()) << "run with " EH_GLOBALS_HEAP_TUNABLES;
  looking_up = GetParam();
  const bool last = looking_up.round == PTHREAD_DESTRUCTOR_ITERATIONS;
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer ends its own record of a thread in the last round, and
  // an allocation after that crashes it, with or without this library.
  if (last)
    GTEST_SKIP() << "under ThreadSanitizer an allocation in the last "
                    "destructor round crashes";
#endif
  ASSERT_EQ(pthread_key_create(&later_key, later_key_destructor), 0);
  constexpr std::size_t kThreads = 8;
  left_records.reserve(3 * kThreads);  // the list must not grow in between
  const auto end_threads = [] {
    for (std::size_t i = 0; i < kThreads; ++i)
      in_new_thread([] { pthread_setspecific(later_key, &rounds[1]); });
  };
  const auto free_left_records = [] {
    for (__cxa_eh_globals *record : left_records) std::free(record);
    left_records.clear();
  };
  // Two batches first, until the thread library's caches have settled.
  end_threads();
  end_threads();
  free_left_records();
  const std::size_t in_use = heap_in_use();
  end_threads();
  const std::size_t grown = heap_in_use() - in_use;
  EXPECT_EQ(left_records.size(), last ? kThreads : 0);
  for (__cxa_eh_globals *record : left_records) {
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->caughtExceptions, nullptr);
  }
  // What the threads left is their last-round records and nothing else.
  const std::size_t with_records = heap_in_use();
  free_left_records();
  EXPECT_EQ(grown, with_records - heap_in_use());
  if (last) std::printf("left per thread: %zu bytes\n", grown / kThreads);
  pthread_key_delete(later_key);
}

INSTANTIATE_TEST_SUITE_P(
    RealRuntime, LaterKeyDestructor,
    ::testing::Values(Round{"FirstRoundCountsUncaught", 1, count_uncaught},
                      Round{"ThirdRoundThrowsAndCatches", 3, throw_and_catch},
                      Round{"LastRoundCountsUncaught",
                            PTHREAD_DESTRUCTOR_ITERATIONS, count_uncaught},
                      Round{"LastRoundThrowsAndCatches",
                            PTHREAD_DESTRUCTOR_ITERATIONS, throw_and_catch}),
    [](const auto &info) { return std::string(info.param.name); });

// Exit called inside a catch: the exit handlers that run before the teardown
// see the caught exception on the thread's record, those after it see the
// static record, where std::current_exception() gives null.
enum Observer {
  kAtexitHandler,        // registered in main
  kStaticObject,         // the program's, constructed before main
  kDestructorFunction,   // the program's __attribute__((destructor))
  kLibraryStaticObject,  // a shared library's, named after ours
  kObservers
};

bool observing;
int saw_the_exception[kObservers];

void observe(Observer observer) {
  if (observing)
    saw_the_exception[observer] = std::current_exception() != nullptr ? 1 : 0;
}

struct ObservesAtExit {
  ~ObservesAtExit() { observe(kStaticObject); }
} program_static_object;

__attribute__((destructor)) void program_destructor_function() {
  observe(kDestructorFunction);
}

TEST(ExitPhasesDeathTest, HandlersBeforeTheTeardownSeeTheCaughtException) {
  // The archive is torn down as one of the program's static objects, ahead of
  // the loader's finalisation of the program and its libraries; the shared
  // library by the loader, after the program and before the libraries named
  // after it.
  void *shared = dlopen("libeh_globals.so.1", RTLD_LAZY | RTLD_NOLOAD);
  const int form_shared = shared != nullptr ? 1 : 0;
  if (shared != nullptr) dlclose(shared);
  const int expected[kObservers] = {1, 1, form_shared, 0};
  EXPECT_EXIT(
      {
        for (int &saw : saw_the_exception) saw = -1;
        exit_observer_hook = [] { observe(kLibraryStaticObject); };
        std::atexit([] { observe(kAtexitHandler); });
        observing = true;
        try {
          throw Tag{1};
        } catch (Tag &) {
          exit_then_check([&] {
            bool ok = true;
            for (int i = 0; i < kObservers; ++i) {
              std::fprintf(stderr, "observer %d saw the exception: %d\n", i,
                           saw_the_exception[i]);
              ok = ok && saw_the_exception[i] == expected[i];
            }
            return ok;
          });
        }
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

}  // namespace
