// SPDX-License-Identifier: BSL-1.0

// The platform's own C++ runtime throwing and catching through our records.
// Built once against the static archive and once against the shared library.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "abi.h"
#include "after_teardown.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_exception;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

struct Tag {
  int id;
};

// Throws at the given depth of nested unwinding: each level's cleanup throws
// and catches the next, and the innermost cleanup records both counts.
struct Counts {
  int standard = -1;
  unsigned ours = ~0u;
};

void throw_nested(int depth, Counts &seen);

struct CountOnUnwind {
  int depth;
  Counts &seen;
  ~CountOnUnwind() {
    if (depth > 1) {
      try {
        throw_nested(depth - 1, seen);
      } catch (Tag &) {
      }
      return;
    }
    seen.standard = std::uncaught_exceptions();
    seen.ours = __cxa_get_globals()->uncaughtExceptions;
  }
};

void throw_nested(int depth, Counts &seen) {
  CountOnUnwind guard{depth, seen};
  throw Tag{depth};
}

TEST(RealRuntime, UncaughtCountDuringUnwindingAgreesWithTheStandardOne) {
  for (int depth = 1; depth <= 3; ++depth) {
    Counts seen;
    try {
      throw_nested(depth, seen);
    } catch (Tag &) {
      EXPECT_EQ(__cxa_get_globals()->uncaughtExceptions, 0u);
    }
    EXPECT_EQ(seen.standard, depth);
    EXPECT_EQ(seen.ours, static_cast<unsigned>(depth));
  }
}

#if EH_GLOBALS_EHABI
// Under EHABI the runtime keeps the exceptions propagating through cleanups
// on the record's third member, newest first, linked through the headers:
// what the innermost cleanup sees there when each level's cleanup throws the
// next.
using Stack = std::vector<__cxa_exception *>;
Stack thrown_at(4);  // the header of the exception thrown at each depth
Stack seen_propagating;

struct Propagated {
  explicit Propagated(int depth) { thrown_at[depth] = header_of(*this); }
};

void propagate(int depth);

struct CleanupAt {
  int depth;
  ~CleanupAt() {
    if (depth > 1) {
      try {
        propagate(depth - 1);
      } catch (Propagated &) {
        EXPECT_EQ(__cxa_get_globals()->propagatingExceptions, thrown_at[depth]);
      }
      return;
    }
    for (__cxa_exception *e = __cxa_get_globals()->propagatingExceptions; e;
         e = e->nextPropagatingException) {
      EXPECT_EQ(e->propagationCount, 1);
      seen_propagating.push_back(e);
    }
  }
};

void propagate(int depth) {
  CleanupAt cleanup{depth};
  throw Propagated(depth);
}

TEST(RealRuntime, ExceptionsPropagatingThroughCleanupsAreOnTheRecord) {
  try {
    propagate(3);
  } catch (Propagated &) {
    EXPECT_EQ(__cxa_get_globals()->propagatingExceptions, nullptr);
  }
  EXPECT_EQ(seen_propagating,
            (Stack{thrown_at[1], thrown_at[2], thrown_at[3]}));
  EXPECT_EQ(__cxa_get_globals()->propagatingExceptions, nullptr);
}
#endif

TEST(RealRuntime, CaughtStackGrowsAndShrinksWithTheHandlers) {
  __cxa_eh_globals *globals = __cxa_get_globals();
  ASSERT_EQ(globals->caughtExceptions, nullptr);
  try {
    throw Tag{1};
  } catch (Tag &outer) {
    __cxa_exception *top = globals->caughtExceptions;
    ASSERT_EQ(top, header_of(outer));
    EXPECT_EQ(top->exceptionType, &typeid(Tag));
#if !EH_GLOBALS_EHABI  // there the unwinder's block holds it
    EXPECT_EQ(top->adjustedPtr, &outer);
#endif
    EXPECT_EQ(top->handlerCount, 1);
    EXPECT_EQ(top->nextException, nullptr);
    try {
      throw Tag{2};
    } catch (Tag &inner) {
      ASSERT_EQ(globals->caughtExceptions, header_of(inner));
      EXPECT_EQ(globals->caughtExceptions->nextException, header_of(outer));
    }
    EXPECT_EQ(globals->caughtExceptions, header_of(outer));
  }
  EXPECT_EQ(globals->caughtExceptions, nullptr);
  EXPECT_EQ(__cxa_get_globals_fast(), globals);
}

TEST(RealRuntime, RethrowKeepsTheOneExceptionOnTheStack) {
  __cxa_eh_globals *globals = __cxa_get_globals();
  try {
    throw Tag{1};
  } catch (Tag &first) {
    Counts seen;
    try {
      struct CountRethrow {
        Counts &seen;
        ~CountRethrow() {
          seen.standard = std::uncaught_exceptions();
          seen.ours = __cxa_get_globals()->uncaughtExceptions;
        }
      } guard{seen};
      throw;
    } catch (Tag &again) {
      EXPECT_EQ(&again, &first);
      EXPECT_EQ(globals->caughtExceptions, header_of(first));
      EXPECT_EQ(globals->caughtExceptions->nextException, nullptr);
    }
    EXPECT_EQ(seen.standard, 1);
    EXPECT_EQ(seen.ours, 1u);
    EXPECT_EQ(globals->caughtExceptions, header_of(first));
  }
  EXPECT_EQ(globals->caughtExceptions, nullptr);
}

TEST(RealRuntime, ExceptionCarriedToAnotherThreadLandsOnThatThreadsRecord) {
  __cxa_eh_globals *mine = __cxa_get_globals();
  std::exception_ptr carried;
  const Tag *thrown = nullptr;
  in_new_thread([&] {
    try {
      throw Tag{5};
    } catch (Tag &tag) {
      thrown = &tag;
      carried = std::current_exception();
    }
    EXPECT_EQ(__cxa_get_globals()->caughtExceptions, nullptr);
  });
  in_new_thread([&] {
    __cxa_eh_globals *theirs = __cxa_get_globals();
    EXPECT_NE(theirs, mine);
    try {
      std::rethrow_exception(carried);
    } catch (Tag &tag) {
      EXPECT_EQ(&tag, thrown);
      EXPECT_NE(theirs->caughtExceptions, nullptr);
      EXPECT_EQ(theirs->caughtExceptions->nextException, nullptr);
    }
    EXPECT_EQ(theirs->caughtExceptions, nullptr);
  });
  EXPECT_EQ(mine->caughtExceptions, nullptr);
  EXPECT_EQ(mine->uncaughtExceptions, 0u);
}

// Thrown objects that log their destruction.
std::mutex log_mutex;
std::vector<int> destroyed;
int alive;

struct Logged {
  int id;
  explicit Logged(int id) : id(id) {
    std::lock_guard<std::mutex> lock(log_mutex);
    ++alive;
  }
  Logged(const Logged &) = delete;
  ~Logged() {
    std::lock_guard<std::mutex> lock(log_mutex);
    --alive;
    destroyed.push_back(id);
  }
};

int caught_depth() {
  int depth = 0;
  for (__cxa_exception *e = __cxa_get_globals()->caughtExceptions; e;
       e = e->nextException)
    ++depth;
  return depth;
}

void end_thread_with_caught(int count) {
  in_new_thread([count] {
    leave_caught(count, [](int i) { return Logged(i + 1); });
    EXPECT_EQ(caught_depth(), count);
  });
}

TEST(RealRuntime, ThreadEndDestroysItsLeftoverExceptionsOnceNewestFirst) {
  destroyed.clear();
  end_thread_with_caught(3);
  EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(alive, 0);
}

TEST(RealRuntime, EndingThreadsLeaveTheHeapAsTheyFoundIt) {
  ASSERT_TRUE(heap_is_exact()) << "run with " EH_GLOBALS_HEAP_TUNABLES;
  const auto threads_with_leftovers = [] {
    for (int i = 0; i < 16; ++i) end_thread_with_caught(i % 4);
  };
  destroyed.clear();
  destroyed.reserve(256);  // the log itself must not grow in between
  // Two rounds first, until the thread library's and the runtime's caches
  // have settled.
  threads_with_leftovers();
  threads_with_leftovers();
  const std::size_t in_use = heap_in_use();
  threads_with_leftovers();
  EXPECT_EQ(heap_in_use(), in_use);
  EXPECT_EQ(alive, 0);
}

// An exception whose destruction, as its thread ends, throws and catches,
// looks the record up and leaves another exception of its kind caught: a
// chain longer than the thread library's destructor rounds.
struct ReentrantLog {
  __cxa_eh_globals *record = nullptr;  // the ending thread's
  std::vector<int> destroyed;
  bool lookups_agreed = true;
};

struct Reentrant {
  int depth;
  ReentrantLog *log;
  ~Reentrant();
};

Reentrant::~Reentrant() {
  __cxa_eh_globals *record = __cxa_get_globals();
  bool agreed = record == log->record && __cxa_get_globals_fast() == record;
  try {
    throw Tag{depth};
  } catch (Tag &tag) {
    agreed = agreed && record->caughtExceptions == header_of(tag);
  }
  log->lookups_agreed = log->lookups_agreed && agreed;
  log->destroyed.push_back(depth);
  if (depth > 0)
    leave_caught(1, [this](int) { return Reentrant{depth - 1, log}; });
}

TEST(RealRuntime, CleanupThatThrowsAndLooksUpRunsOnTheEndingRecord) {
  ASSERT_TRUE(heap_is_exact()) << "run with " EH_GLOBALS_HEAP_TUNABLES;
  ReentrantLog log;
  log.destroyed.reserve(16);
  const auto end_thread = [&log] {
    in_new_thread([&log] {
      log.record = __cxa_get_globals();
      leave_caught(1, [&log](int) { return Reentrant{5, &log}; });
    });
  };
  // Two rounds first, until the caches have settled.
  end_thread();
  end_thread();
  log.destroyed.clear();
  const std::size_t in_use = heap_in_use();
  end_thread();
  EXPECT_EQ(log.destroyed, (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(log.lookups_agreed);
  EXPECT_EQ(heap_in_use(), in_use);
}

// What a later key's destructor saw of the thread's records, having waited
// for a destructor round after the library's release when it came first.
struct AfterRelease {
  __cxa_eh_globals *before = nullptr;  // the record it saw before the release
  bool released = false;               // the fast lookup then gave null
  bool made_fresh = false;  // the full one a zeroed record the fast one gives
  bool caught_on_it = false;
};
AfterRelease after_release;
pthread_key_t later_key;

void look_up_after_the_release(void *) {
  AfterRelease &seen = after_release;
  __cxa_eh_globals *found = __cxa_get_globals_fast();
  if (found != nullptr && seen.before == nullptr) {
    seen.before = found;  // its destructor has not run yet: wait a round
    pthread_setspecific(later_key, &seen);
    return;
  }
  seen.released = found == nullptr;
  __cxa_eh_globals *fresh = __cxa_get_globals();
  seen.made_fresh = fresh->caughtExceptions == nullptr &&
                    fresh->uncaughtExceptions == 0 &&
                    __cxa_get_globals_fast() == fresh;
  try {
    throw Tag{1};
  } catch (Tag &tag) {
    seen.caught_on_it = fresh->caughtExceptions == header_of(tag);
  }
}

// A destructor of another key that runs after the library has released the
// thread's record, with its caught stack empty or not, finds no record: the
// fast lookup gives null, and the full one makes a new record, which a later
// destructor round releases. The released record is never handed out again
// (AddressSanitizer and valgrind would report its reuse).
TEST(RealRuntime, LookupsAfterTheReleaseFindANewRecord) {
  ASSERT_EQ(pthread_key_create(&later_key, look_up_after_the_release), 0);
  for (const int leftovers : {0, 2}) {
    after_release = AfterRelease{};
    destroyed.clear();
    in_new_thread([leftovers] {
      __cxa_get_globals();
      pthread_setspecific(later_key, &after_release);
      leave_caught(leftovers, [](int i) { return Logged(i + 1); });
    });
    EXPECT_TRUE(after_release.released) << leftovers << " left caught";
    EXPECT_TRUE(after_release.made_fresh) << leftovers << " left caught";
    EXPECT_TRUE(after_release.caught_on_it) << leftovers << " left caught";
    EXPECT_EQ(destroyed.size(), static_cast<std::size_t>(leftovers));
  }
  EXPECT_EQ(alive, 0);
  pthread_key_delete(later_key);
}

// A forked child goes on with the forking thread's record, which came with
// the thread's memory, and a thread the child starts gets its own. Forked
// from the main thread, or from another while the main one waits.
TEST(RealRuntime, ForkedChildKeepsTheForkingThreadsRecord) {
  const auto fork_and_check = [] {
    __cxa_eh_globals *own = __cxa_get_globals();
    own->uncaughtExceptions = 0;
    const pid_t child = fork();
    if (child == 0) {
      bool ok = __cxa_get_globals() == own && __cxa_get_globals_fast() == own;
      try {
        throw Tag{2};
      } catch (Tag &tag) {
        ok = ok && own->caughtExceptions == header_of(tag);
      }
      std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  };
  fork_and_check();
  SKIP_IF_EMULATOR_CANNOT(EmulatorFault::fork_with_threads);
  in_new_thread(fork_and_check);
}

// A thread a forked child starts gets a record of its own.
TEST(RealRuntime, ThreadOfAForkedChildGetsItsOwnRecord) {
  SKIP_IF_EMULATOR_CANNOT(EmulatorFault::fork_with_threads);
  __cxa_eh_globals *own = __cxa_get_globals();
  const pid_t child = fork();
  if (child == 0) {
    __cxa_eh_globals *theirs = nullptr;
    bool fast_was_null = false;
    in_new_thread([&] {
      fast_was_null = __cxa_get_globals_fast() == nullptr;
      theirs = __cxa_get_globals();
    });
    std::_Exit(fast_was_null && theirs != nullptr && theirs != own &&
                       __cxa_get_globals() == own
                   ? 0
                   : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RealRuntimeTeardownDeathTest, LookupsAfterExitTeardownGetTheStaticRecord) {
  EXPECT_EXIT(
      {
        auto *parked = new ParkedThread;
        __cxa_eh_globals *own = __cxa_get_globals();
        exit_then_check([=] {
          __cxa_eh_globals *fallback = __cxa_get_globals();
          bool ok = fallback != own && fallback != parked->own() &&
                    __cxa_get_globals_fast() == fallback;
          const auto after = parked->release();
          ok = ok && after.first == fallback && after.second == fallback;
          try {
            throw Tag{9};
          } catch (Tag &tag) {
            ok = ok && fallback->caughtExceptions == header_of(tag);
          }
          return ok && fallback->caughtExceptions == nullptr;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

}  // namespace
