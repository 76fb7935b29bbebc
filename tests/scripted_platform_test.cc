// The module against a scripted platform, in a process whose key was made.
#include "scripted_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "abi.h"
#include "after_teardown.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_exception;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;
using ::testing::_;
using ::testing::DoDefault;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

// Being a NiceMock, platform lets calls that a test sets no expectation for pass without a
// warning. gtest builds the fixture anew for each test, so no expectation carries over.
class ScriptedLookup : public ::testing::Test {
 protected:
  NiceMock<ScriptedPlatform> platform;
};

TEST(ScriptedLoad, MakesOneKeyWithItsDestructor) {
  EXPECT_EQ(load.keycreate_calls, 1);
  EXPECT_NE(load.destructor, nullptr);
}

TEST_F(ScriptedLookup, FirstCallMakesAZeroedRecordThatLaterCallsReturn) {
  // A new thread holds no value yet, so the lookup has to allocate; the main thread may already
  // own a record from an earlier test.
  in_new_thread([&] {
    void *block = nullptr;
    {
      // Each expectation allows exactly one call, so a second read, allocation or registration
      // fails, as does another order.
      InSequence order;
      EXPECT_CALL(platform, getspecific(load.key));
      EXPECT_CALL(platform, malloc(sizeof(__cxa_eh_globals)))
          .WillOnce([&](std::size_t size) {
            // malloc may hand out memory that happens to be zero; the 0xa5 fill makes the zero
            // checks below depend on the lookup clearing the block.
            block = std::malloc(size);
            std::memset(block, 0xa5, size);
            return block;
          });
      EXPECT_CALL(platform, setspecific(load.key, _))
          .WillOnce([&](thread_key_t key, const void *value) {
            EXPECT_EQ(value, block);
            return pthread_setspecific(key, value);
          });
    }
    __cxa_eh_globals *first = __cxa_get_globals();
    ASSERT_EQ(first, block);
    EXPECT_EQ(first->caughtExceptions, nullptr);
    EXPECT_EQ(first->uncaughtExceptions, 0u);
    ::testing::Mock::VerifyAndClearExpectations(&platform);
    // The first call's expectations are already verified and gone, so these cover the later
    // lookups alone; reading the value through getspecific stays allowed.
    EXPECT_CALL(platform, malloc(_)).Times(0);
    EXPECT_CALL(platform, setspecific(_, _)).Times(0);
    EXPECT_EQ(__cxa_get_globals(), first);
    EXPECT_EQ(__cxa_get_globals_fast(), first);
  });
}

TEST_F(ScriptedLookup, FastLookupGivesNullAndMakesNothingUntilTheFirstFullOne) {
  in_new_thread([&] {
    EXPECT_CALL(platform, malloc(_)).Times(0);
    EXPECT_CALL(platform, setspecific(_, _)).Times(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(__cxa_get_globals_fast(), nullptr);
    ::testing::Mock::VerifyAndClearExpectations(&platform);
    __cxa_eh_globals *made = __cxa_get_globals();
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(__cxa_get_globals_fast(), made);
  });
}

TEST_F(ScriptedLookup, EachThreadKeepsItsOwnRecordAndValues) {
  __cxa_exception marker{};
  __cxa_eh_globals *mine = __cxa_get_globals();
  mine->uncaughtExceptions = 7;
  mine->caughtExceptions = &marker;
  in_new_thread([&] {
    __cxa_eh_globals *theirs = __cxa_get_globals();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirs->caughtExceptions, nullptr);
    EXPECT_EQ(theirs->uncaughtExceptions, 0u);
    theirs->uncaughtExceptions = 3;
  });
  EXPECT_EQ(__cxa_get_globals(), mine);
  EXPECT_EQ(mine->uncaughtExceptions, 7u);
  EXPECT_EQ(mine->caughtExceptions, &marker);
  // The main thread's record outlives the test but marker does not, so the pointer is cleared
  // before marker leaves scope.
  mine->caughtExceptions = nullptr;
  mine->uncaughtExceptions = 0;
}

// A thread that cannot be given its record ends the process through
// std::terminate, with nothing registered as its value.
struct RecordFailure {
  const char *name;
  bool malloc_fails;
  // What the scripted setspecific returns: 0 also stores the value for real, anything else stores
  // nothing.
  int setspecific_result;
};

class RecordFailureDeathTest : public ::testing::TestWithParam<RecordFailure> {
};

// The body runs in a child process, so its terminate handler and abort do not touch the test
// runner.
TEST_P(RecordFailureDeathTest, TerminatesWithNothingRegistered) {
  const RecordFailure failure = GetParam();
  EXPECT_DEATH(
      {
        NiceMock<ScriptedPlatform> platform;
        if (failure.malloc_fails)
          ON_CALL(platform, malloc(_)).WillByDefault(Return(nullptr));
        static int values_registered;
        ON_CALL(platform, setspecific(_, _))
            .WillByDefault([&](thread_key_t key, const void *value) {
              // In the NoMemory case this is 0, so a lookup that registered a value despite the
              // null block would raise the count to 1 and miss the expected message.
              const int result = failure.setspecific_result;
              if (result == 0) {
                ++values_registered;
                return pthread_setspecific(key, value);
              }
              return result;
            });
        std::set_terminate([] {
          // A terminate handler is a plain function pointer, so this lambda cannot capture; it can
          // read the count because that is static.
          std::fprintf(stderr, "terminated with %d values registered\n",
                       values_registered);
          std::abort();
        });
        in_new_thread([] { EXPECT_NE(__cxa_get_globals(), nullptr); });
      },
      "terminated with 0 values registered");
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, RecordFailureDeathTest,
    ::testing::Values(RecordFailure{"NoMemory", true, 0},
                      RecordFailure{"KeyRefusesTheValue", false, ENOMEM}),
    [](const auto &info) { return std::string(info.param.name); });

// An exception escaping a platform call inside a lookup meets the lookup's
// empty exception specification and goes to the unexpected handler.
struct EscapingCall {
  const char *name;
  __cxa_eh_globals *(*lookup)() throw();
  bool from_setspecific;
};

// The unexpected handler is what this test observes; the language has since
// dropped it, but the C++14 unit still reaches it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void exit_on_unexpected() {
  // An unexpected handler must not return. Leaving with status 3 tells this path apart from
  // std::terminate, whose default ends in abort.
  std::set_unexpected([] {
    std::fputs("unexpected exception\n", stderr);
    std::_Exit(3);
  });
}
#pragma GCC diagnostic pop

class EscapingCallDeathTest : public ::testing::TestWithParam<EscapingCall> {};

// On a new thread the full lookup finds no value, so it goes on to setspecific and that case's
// throw is reached.
TEST_P(EscapingCallDeathTest, ReachesTheUnexpectedHandler) {
  const EscapingCall call = GetParam();
  EXPECT_EXIT(
      {
        NiceMock<ScriptedPlatform> platform;
        // Only the first call throws: the runtime's handling of the
        // violation looks the record up again.
        if (call.from_setspecific)
          EXPECT_CALL(platform, setspecific(_, _))
              .WillOnce([](thread_key_t, const void *) -> int { throw 42; })
              .WillRepeatedly(DoDefault());
        else
          EXPECT_CALL(platform, getspecific(_))
              .WillOnce([](thread_key_t) -> void * { throw 42; })
              .WillRepeatedly(DoDefault());
        exit_on_unexpected();
        in_new_thread([&] { call.lookup(); });
      },
      ::testing::ExitedWithCode(3), "unexpected exception");
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, EscapingCallDeathTest,
    ::testing::Values(
        EscapingCall{"FastFromGetspecific", __cxa_get_globals_fast, false},
        EscapingCall{"FullFromGetspecific", __cxa_get_globals, false},
        EscapingCall{"FullFromSetspecific", __cxa_get_globals, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The key's destructor, called as the thread library would, on a thread that
// holds no value.
class ThreadEnd : public ScriptedLookup {
 protected:
  // The tests' exceptions are elements of local arrays, so deletion is replaced by doing nothing;
  // a real one would release memory that was not allocated for it.
  ThreadEnd() {
    ON_CALL(platform, delete_exception(_)).WillByDefault(Return());
  }

  // Calls std::malloc directly, so that building the record does not go through the scripted
  // malloc; the tests hand the record to load.destructor, whose free call releases it.
  static __cxa_eh_globals *new_record(__cxa_exception *top) {
    auto *record =
        static_cast<__cxa_eh_globals *>(std::malloc(sizeof(__cxa_eh_globals)));
    record->caughtExceptions = top;
    record->uncaughtExceptions = 0;
    return record;
  }

  // Links exceptions[0..count) into a caught stack of the C++ runtime's own
  // exceptions, [0] caught first, and gives its top.
  static __cxa_exception *stack_up(__cxa_exception *exceptions, int count) {
    // With count 3, [2] links to [1], [1] to [0] and [0] to null, and the address of [2] is
    // returned.
    for (int i = 0; i < count; ++i) {
      exceptions[i].unwindHeader.exception_class = 0x474e5543432b2b00;
      exceptions[i].nextException = i > 0 ? &exceptions[i - 1] : nullptr;
    }
    // count has to be at least 1 for this to point into the array.
    return &exceptions[count - 1];
  }
};

// The thread library skips a key's destructor when the value is null, so this call is made by hand
// to cover that input.
TEST_F(ThreadEnd, NullValueReleasesNothing) {
  EXPECT_CALL(platform, delete_exception(_)).Times(0);
  EXPECT_CALL(platform, free(_)).Times(0);
  in_new_thread([] { load.destructor(nullptr); });
}

TEST_F(ThreadEnd, EmptyStackFreesTheRecordOnly) {
  __cxa_eh_globals *record = new_record(nullptr);
  EXPECT_CALL(platform, delete_exception(_)).Times(0);
  EXPECT_CALL(platform, free(record)).WillOnce([](void *p) { std::free(p); });
  in_new_thread([&] { load.destructor(record); });
}

TEST_F(ThreadEnd, LeftoverExceptionsAreDeletedNewestFirstThenTheRecordFreed) {
  __cxa_exception exceptions[3] = {};
  __cxa_eh_globals *record = new_record(stack_up(exceptions, 3));
  {
    InSequence order;
    for (int i = 2; i >= 0; --i)
      EXPECT_CALL(platform, delete_exception(&exceptions[i].unwindHeader));
    EXPECT_CALL(platform, free(record)).WillOnce([](void *p) { std::free(p); });
  }
  in_new_thread([&] { load.destructor(record); });
}

// A foreign exception, another language's, is the oldest entry, and nothing
// of it but its unwinder header is read: what lies where a C++ header's
// nextException would be is not followed.
TEST_F(ThreadEnd, ForeignExceptionIsDeletedLastAndEndsTheWalk) {
  __cxa_exception exceptions[4] = {};  // [0] lies beneath the foreign [1]
  __cxa_eh_globals *record = new_record(stack_up(exceptions, 4));
  // Set after stack_up, so [1] still points to [0]: a walk that followed it would delete [0] and
  // break the Times(0) expectation.
  exceptions[1].unwindHeader.exception_class = 0x544553544652474e;
  EXPECT_CALL(platform, delete_exception(&exceptions[0].unwindHeader)).Times(0);
  {
    InSequence order;
    for (int i = 3; i >= 1; --i)
      EXPECT_CALL(platform, delete_exception(&exceptions[i].unwindHeader));
    EXPECT_CALL(platform, free(record)).WillOnce([](void *p) { std::free(p); });
  }
  in_new_thread([&] { load.destructor(record); });
}

TEST_F(ThreadEnd, CleanupThatLooksUpFindsTheEndingRecord) {
  __cxa_exception exceptions[2] = {};
  __cxa_eh_globals *record = new_record(stack_up(exceptions, 2));
  std::vector<__cxa_eh_globals *> seen;
  std::vector<__cxa_exception *> tops;
  ON_CALL(platform, delete_exception(_))
      .WillByDefault([&](_Unwind_Exception *) {
        seen.push_back(__cxa_get_globals());
        tops.push_back(__cxa_get_globals_fast()->caughtExceptions);
      });
  // A lookup during the walk must find the ending record rather than allocate a second one.
  EXPECT_CALL(platform, malloc(_)).Times(0);
  in_new_thread([&] {
    load.destructor(record);
    EXPECT_EQ(__cxa_get_globals_fast(), nullptr) << "the value is cleared";
  });
  EXPECT_EQ(seen, (std::vector<__cxa_eh_globals *>{record, record}));
  // Each entry is unlinked before its deletion: while [1] is deleted [0] is on top, and while [0]
  // is deleted the stack is empty.
  EXPECT_EQ(tops, (std::vector<__cxa_exception *>{&exceptions[0], nullptr}));
}

// Exit teardown, with the key's deletion succeeding or failing: either way
// every thread gets the static record afterwards.
struct KeyDeletion {
  const char *name;
  int result;
};

class TeardownDeathTest : public ::testing::TestWithParam<KeyDeletion> {};

// platform and parked are made with new and left allocated, since the check still uses them after
// std::exit has started.
TEST_P(TeardownDeathTest, DeletesTheKeyThenGivesEveryThreadTheStaticRecord) {
  const int result = GetParam().result;
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        EXPECT_CALL(*platform, keydelete(load.key))
            .WillOnce([result](thread_key_t key) {
              // With EINVAL the key stays live and the old values stay readable, so the static
              // record must come from teardown itself, not from a failed read.
              return result == 0 ? pthread_key_delete(key) : result;
            });
        auto *parked = new ParkedThread;
        __cxa_eh_globals *own = __cxa_get_globals();
        exit_then_check([=] {
          __cxa_eh_globals *fallback = __cxa_get_globals();
          // Lets the parked thread go on after teardown; it had its own record before, and both
          // results it gives back have to be the static one.
          const auto after = parked->release();
          return calls.keydelete == 1 && fallback != own &&
                 fallback != parked->own() &&
                 __cxa_get_globals_fast() == fallback &&
                 after.first == fallback && after.second == fallback;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, TeardownDeathTest,
    ::testing::Values(KeyDeletion{"KeyDeleted", 0},
                      KeyDeletion{"DeletionFails", EINVAL}),
    [](const auto &info) { return std::string(info.param.name); });

// Holds a thread inside a platform call until released.
class Gate {
 public:
  // Reports its arrival before waiting. The flags are never reset, so once release has run, later
  // calls pass straight through.
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // Returns at once if the thread got there first, so no wakeup can be missed.
  void wait_entered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// A lookup that has seen per-thread records in use, and whose platform call
// is under way while the exit teardown deletes the key, gets the static
// record: neither null nor the end of the process, and the block it may have
// allocated is freed.
struct WindowCase {
  const char *name;
  __cxa_eh_globals *(*lookup)() throw();
  // True holds the lookup once its block is allocated; false holds it at the read, before any
  // allocation.
  bool held_in_setspecific;
};

class TeardownWindowDeathTest : public ::testing::TestWithParam<WindowCase> {};

// The main thread makes no lookup of its own until the gate is open; in the getspecific cases it
// would block in hold itself.
TEST_P(TeardownWindowDeathTest, LookupCaughtInTheWindowGetsTheStaticRecord) {
  const WindowCase window = GetParam();
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        auto *gate = new Gate;
        if (window.held_in_setspecific)
          ON_CALL(*platform, setspecific(_, _))
              .WillByDefault([gate](thread_key_t key, const void *value) {
                // Held ahead of the real call, so that call runs after teardown, with the key as
                // teardown left it.
                gate->hold();
                return pthread_setspecific(key, value);
              });
        else
          ON_CALL(*platform, getspecific(_))
              .WillByDefault([gate](thread_key_t key) {
                gate->hold();
                return pthread_getspecific(key);
              });
        auto *got = new std::atomic<__cxa_eh_globals *>{nullptr};
        const int blocks_held = calls.record_mallocs - calls.record_frees;
        auto *caught = new std::thread([=] { got->store(window.lookup()); });
        gate->wait_entered();
        exit_then_check([=] {
          // The gate opens before the join, or the join would wait forever; the join comes before
          // got and the counts are read.
          gate->release();
          caught->join();
          // A block allocated in the window raises the difference by one and its release brings it
          // back: from 1 held, say, to 2 and back to 1.
          return got->load() == __cxa_get_globals() &&
                 calls.record_mallocs - calls.record_frees == blocks_held;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, TeardownWindowDeathTest,
    ::testing::Values(WindowCase{"FastInGetspecific", __cxa_get_globals_fast,
                                 false},
                      WindowCase{"FullInGetspecific", __cxa_get_globals, false},
                      WindowCase{"FullInSetspecific", __cxa_get_globals, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
