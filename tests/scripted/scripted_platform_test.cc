// SPDX-License-Identifier: BSL-1.0

// The module against a scripted platform, in a process whose key was made.
#include "scripted_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "abi.h"
#include "after_teardown.h"
#include "exception_class.h"
#include "test_support.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_exception;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::DoDefault;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;

namespace {

class ScriptedLookup : public ::testing::Test {
 protected:
  NiceMock<ScriptedPlatform> platform;
};

// The destructor the key was made with is the module's own: given a record,
// it releases the exception left on it and frees it.
TEST(ScriptedLoad, MakesOneKeyWithItsDestructor) {
  EXPECT_EQ(load.keycreate_calls, 1);
  ASSERT_NE(load.destructor, nullptr);
  NiceMock<ScriptedPlatform> platform;
  __cxa_exception leftover{};
  set_class(leftover.unwindHeader, kNativeClass);
  auto *record =
      static_cast<__cxa_eh_globals *>(std::malloc(sizeof(__cxa_eh_globals)));
  *record = {};
  record->caughtExceptions = &leftover;
  {
    InSequence order;
    EXPECT_CALL(platform, delete_exception(&leftover.unwindHeader));
    EXPECT_CALL(platform, free(record)).WillOnce([](void *p) { std::free(p); });
  }
  in_new_thread([record] { load.destructor(record); });
}

TEST_F(ScriptedLookup, FirstCallMakesAZeroedRecordThatLaterCallsReturn) {
  in_new_thread([&] {
    void *block = nullptr;
    {
      InSequence order;
      EXPECT_CALL(platform, getspecific(load.key));
      EXPECT_CALL(platform, malloc(sizeof(__cxa_eh_globals)))
          .WillOnce([&](std::size_t size) {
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
#if EH_GLOBALS_EHABI
    EXPECT_EQ(first->propagatingExceptions, nullptr);
#endif
    ::testing::Mock::VerifyAndClearExpectations(&platform);
    EXPECT_CALL(platform, malloc(_)).Times(0);
    EXPECT_CALL(platform, setspecific(_, _)).Times(0);
    EXPECT_EQ(__cxa_get_globals(), first);
    EXPECT_EQ(__cxa_get_globals_fast(), first);
  });
}

// What a signal handler that interrupts the registration of a new record
// would find: before the key holds the block, no record; after, the block,
// already zeroed, never the allocator's leftovers.
TEST_F(ScriptedLookup, LookupsDuringTheRegistrationFindNoRecordOrAZeroedOne) {
  in_new_thread([&] {
    void *block = nullptr;
    ON_CALL(platform, malloc(_)).WillByDefault([&](std::size_t size) {
      block = std::malloc(size);
      std::memset(block, 0xa5, size);
      return block;
    });
    __cxa_exception marker{};
    __cxa_eh_globals unset{};
    unset.caughtExceptions = &marker;
    unset.uncaughtExceptions = 1;
    __cxa_eh_globals *before = &unset;
    __cxa_eh_globals after = unset;
    EXPECT_CALL(platform, setspecific(load.key, _))
        .WillOnce([&](thread_key_t key, const void *value) {
          before = __cxa_get_globals_fast();
          const int result = pthread_setspecific(key, value);
          __cxa_eh_globals *found = __cxa_get_globals_fast();
          EXPECT_EQ(found, block);
          EXPECT_EQ(__cxa_get_globals(), found);
          if (found != nullptr) after = *found;
          return result;
        });
    EXPECT_EQ(__cxa_get_globals(), block);
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(after.caughtExceptions, nullptr);
    EXPECT_EQ(after.uncaughtExceptions, 0u);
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

// The steady path: a thread that has its record reaches it with no platform
// call where the module caches it, otherwise with one thread-specific-data
// read per lookup, and nothing else.
TEST_F(ScriptedLookup, ThreadWithARecordReachesItWithNoCallOrOneReadPerLookup) {
  const int reads_per_lookup = EH_GLOBALS_THREAD_CACHE ? 0 : 1;
  in_new_thread([&] {
    __cxa_eh_globals *record = __cxa_get_globals();
    ::testing::Mock::VerifyAndClearExpectations(&platform);
    const int thread_data_calls = calls.thread_data;
    EXPECT_CALL(platform, getspecific(load.key)).Times(2 * reads_per_lookup);
    EXPECT_CALL(platform, setspecific(_, _)).Times(0);
    EXPECT_CALL(platform, malloc(_)).Times(0);
    EXPECT_EQ(__cxa_get_globals(), record);
    EXPECT_EQ(__cxa_get_globals_fast(), record);
    EXPECT_EQ(calls.thread_data - thread_data_calls, 2 * reads_per_lookup);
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
  mine->caughtExceptions = nullptr;
  mine->uncaughtExceptions = 0;
}

// A thread that cannot be given its record ends the process through
// std::terminate: without memory, before it offers the key anything; when the
// key refuses, having offered it the new block once.
struct RecordFailure {
  const char *name;
  bool malloc_fails;
  int setspecific_result;
  const char *expected;
};

class RecordFailureDeathTest : public ::testing::TestWithParam<RecordFailure> {
};

TEST_P(RecordFailureDeathTest, TerminatesWithNothingRegistered) {
  const RecordFailure failure = GetParam();
  EXPECT_DEATH(
      {
        NiceMock<ScriptedPlatform> platform;
        static void *block;
        static int offers;
        static int offers_of_the_block;
        ON_CALL(platform, malloc(_)).WillByDefault([&](std::size_t size) {
          block = failure.malloc_fails ? nullptr : std::malloc(size);
          return block;
        });
        ON_CALL(platform, setspecific(_, _))
            .WillByDefault([&](thread_key_t key, const void *value) {
              ++offers;
              offers_of_the_block += value == block && block != nullptr;
              const int result = failure.setspecific_result;
              return result == 0 ? pthread_setspecific(key, value) : result;
            });
        std::set_terminate([] {
          std::fprintf(stderr, "terminated; %d offers, %d of the new block\n",
                       offers, offers_of_the_block);
          std::abort();
        });
        in_new_thread([] { EXPECT_NE(__cxa_get_globals(), nullptr); });
      },
      failure.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, RecordFailureDeathTest,
    ::testing::Values(
        RecordFailure{"NoMemory", true, 0, "terminated; 0 offers, 0 of"},
        RecordFailure{"KeyRefusesTheValue", false, ENOMEM,
                      "terminated; 1 offers, 1 of the new block"}),
    [](const auto &info) { return std::string(info.param.name); });

// An exception escaping a platform call inside a lookup meets the lookup's
// empty exception specification and goes to the unexpected handler.
enum class Call { getspecific, setspecific, malloc };

struct EscapingCall {
  const char *name;
  __cxa_eh_globals *(*lookup)() throw();
  Call throwing;
};

// The unexpected handler is what this test observes; the language has since
// dropped it, but the C++14 unit still reaches it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void exit_on_unexpected() {
  std::set_unexpected([] {
    std::fputs("unexpected exception\n", stderr);
    std::_Exit(3);
  });
}
#pragma GCC diagnostic pop

class EscapingCallDeathTest : public ::testing::TestWithParam<EscapingCall> {};

TEST_P(EscapingCallDeathTest, ReachesTheUnexpectedHandler) {
  const EscapingCall call = GetParam();
#ifdef __SANITIZE_THREAD__
  // The C library declares malloc as throwing nothing, so its call needs no
  // entry in the lookup's exception table; GCC's ThreadSanitizer
  // instrumentation gives it none, and an exception from it then ends the
  // process through std::terminate, which keeps it from the caller too.
  if (call.throwing == Call::malloc)
    GTEST_SKIP() << "under ThreadSanitizer an exception escaping malloc, "
                    "declared as throwing nothing, terminates";
#endif
  EXPECT_EXIT(
      {
        NiceMock<ScriptedPlatform> platform;
        // Only the first call throws: the runtime's handling of the
        // violation looks the record up again.
        switch (call.throwing) {
          case Call::getspecific:
            EXPECT_CALL(platform, getspecific(_))
                .WillOnce([](thread_key_t) -> void * { throw 42; })
                .WillRepeatedly(DoDefault());
            break;
          case Call::setspecific:
            EXPECT_CALL(platform, setspecific(_, _))
                .WillOnce([](thread_key_t, const void *) -> int { throw 42; })
                .WillRepeatedly(DoDefault());
            break;
          case Call::malloc:
            EXPECT_CALL(platform, malloc(_))
                .WillOnce([](std::size_t) -> void * { throw 42; })
                .WillRepeatedly(DoDefault());
            break;
        }
        exit_on_unexpected();
        in_new_thread([&] { call.lookup(); });
      },
      ::testing::ExitedWithCode(3), "unexpected exception");
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, EscapingCallDeathTest,
    ::testing::Values(EscapingCall{"FastFromGetspecific",
                                   __cxa_get_globals_fast, Call::getspecific},
                      EscapingCall{"FullFromGetspecific", __cxa_get_globals,
                                   Call::getspecific},
                      EscapingCall{"FullFromMalloc", __cxa_get_globals,
                                   Call::malloc},
                      EscapingCall{"FullFromSetspecific", __cxa_get_globals,
                                   Call::setspecific}),
    [](const auto &info) { return std::string(info.param.name); });

// Exceptions on a scripted caught stack: the C++ runtime's own, dependent
// ones (made by std::rethrow_exception), and other runtimes': another
// language's, and two that share half of their eight bytes with the C++
// runtime's own, the vendor or the language.
constexpr ExceptionClass kForeign = class_named("MOZ\0RUST");
constexpr ExceptionClass kSameVendor = class_named("GNUCOBJC");
constexpr ExceptionClass kSameLanguage = class_named("CLNGC++\0");

bool is_foreign_class(const ExceptionClass &c) {
  return c != kNativeClass && c != kDependentClass;
}

// An exception that no test puts on a stack. Whatever header the module
// should not read leads here, so that reading it shows as a deletion of this.
__cxa_exception unreachable = [] {
  __cxa_exception e{};
  set_class(e.unwindHeader, kNativeClass);
  return e;
}();

// The unwinder's release, as the scripted platform gives it: the memory is
// reused at once, so that a header read after its release leads to
// `unreachable`.
void release_and_reuse(_Unwind_Exception *unwind) {
  auto *header = reinterpret_cast<__cxa_exception *>(
      reinterpret_cast<char *>(unwind) -
      offsetof(__cxa_exception, unwindHeader));
  std::memset(static_cast<void *>(header), 0xdd, sizeof *header);
  header->nextException = &unreachable;
  set_class(header->unwindHeader, kNativeClass);
}

__cxa_eh_globals *new_record(__cxa_exception *top) {
  auto *record =
      static_cast<__cxa_eh_globals *>(std::malloc(sizeof(__cxa_eh_globals)));
  record->caughtExceptions = top;
  record->uncaughtExceptions = 0;
  return record;
}

// Links exceptions[0..count) into a caught stack, [0] caught first, each of
// the class given, and gives its top. Nothing of a foreign exception but its
// unwinder header is meaningful: its nextException leads to `unreachable`.
__cxa_exception *stack_up(__cxa_exception *exceptions,
                          const std::vector<ExceptionClass> &classes) {
  for (std::size_t i = 0; i < classes.size(); ++i) {
    set_class(exceptions[i].unwindHeader, classes[i]);
    exceptions[i].nextException = is_foreign_class(classes[i]) ? &unreachable
                                  : i > 0 ? &exceptions[i - 1]
                                          : nullptr;
  }
  return &exceptions[classes.size() - 1];
}

// The key's destructor, called as the thread library would, on a thread that
// holds no value.
class ThreadEnd : public ScriptedLookup {
 protected:
  ThreadEnd() {
    ON_CALL(platform, delete_exception(_))
        .WillByDefault(Invoke(release_and_reuse));
  }
};

TEST_F(ThreadEnd, NullValueReleasesNothing) {
  EXPECT_CALL(platform, delete_exception(_)).Times(0);
  EXPECT_CALL(platform, free(_)).Times(0);
  in_new_thread([] { load.destructor(nullptr); });
}

// The common end of a thread, kept to one free.
TEST_F(ThreadEnd, EmptyStackFreesTheRecordOnly) {
  __cxa_eh_globals *record = new_record(nullptr);
  EXPECT_CALL(platform, delete_exception(_)).Times(0);
  EXPECT_CALL(platform, getspecific(_)).Times(0);
  EXPECT_CALL(platform, setspecific(_, _)).Times(0);
  EXPECT_CALL(platform, free(record)).WillOnce([](void *p) { std::free(p); });
  in_new_thread([&] { load.destructor(record); });
}

// Each exception is released once, newest first, and nothing of it is read
// afterwards; a foreign exception, always the oldest, ends the walk, and a
// dependent one is the runtime's own.
struct LeftoverStack {
  const char *name;
  std::vector<ExceptionClass> classes;  // oldest first
};

class ThreadEndWithLeftovers
    : public ThreadEnd,
      public ::testing::WithParamInterface<LeftoverStack> {};

TEST_P(ThreadEndWithLeftovers, DeletedNewestFirstThenTheRecordFreed) {
  const auto &classes = GetParam().classes;
  std::vector<__cxa_exception> exceptions(classes.size());
  __cxa_eh_globals *record = new_record(stack_up(exceptions.data(), classes));
  {
    InSequence order;
    for (std::size_t i = classes.size(); i-- > 0;)
      EXPECT_CALL(platform, delete_exception(&exceptions[i].unwindHeader));
    EXPECT_CALL(platform, free(record)).WillOnce([](void *p) { std::free(p); });
  }
  in_new_thread([&] { load.destructor(record); });
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ThreadEndWithLeftovers,
    ::testing::Values(
        LeftoverStack{"Native", {kNativeClass, kNativeClass, kNativeClass}},
        LeftoverStack{"DependentBetween",
                      {kNativeClass, kDependentClass, kNativeClass}},
        LeftoverStack{"ForeignAtTheBottom",
                      {kForeign, kDependentClass, kNativeClass}},
        LeftoverStack{"SameVendorAtTheBottom", {kSameVendor, kNativeClass}},
        LeftoverStack{"SameLanguageAtTheBottom",
                      {kSameLanguage, kDependentClass}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThreadEnd, CleanupThatLooksUpFindsTheEndingRecord) {
  __cxa_exception exceptions[2] = {};
  __cxa_eh_globals *record =
      new_record(stack_up(exceptions, {kNativeClass, kNativeClass}));
  std::vector<__cxa_eh_globals *> seen;
  std::vector<__cxa_exception *> tops;
  ON_CALL(platform, delete_exception(_))
      .WillByDefault([&](_Unwind_Exception *) {
        seen.push_back(__cxa_get_globals());
        tops.push_back(__cxa_get_globals_fast()->caughtExceptions);
      });
  EXPECT_CALL(platform, malloc(_)).Times(0);
  in_new_thread([&] {
    load.destructor(record);
    EXPECT_EQ(__cxa_get_globals_fast(), nullptr) << "the value is cleared";
  });
  EXPECT_EQ(seen, (std::vector<__cxa_eh_globals *>{record, record}));
  EXPECT_EQ(tops, (std::vector<__cxa_exception *>{&exceptions[0], nullptr}));
}

// A thread's own record released as the thread library releases it, its
// value cleared first: the lookups made after the release (by a later key's
// destructor) find no record, and the full one makes a new one, never the
// released block, which the scripted free keeps so that no new block can
// take its address.
struct ReleasedRecord {
  const char *name;
  std::vector<ExceptionClass> classes;  // left caught, oldest first
};

class ThreadEndOfItsOwnRecord
    : public ThreadEnd,
      public ::testing::WithParamInterface<ReleasedRecord> {};

TEST_P(ThreadEndOfItsOwnRecord, LaterLookupsMakeANewRecord) {
  const auto &classes = GetParam().classes;
  std::vector<__cxa_exception> exceptions(classes.size());
  __cxa_eh_globals *released = nullptr;
  in_new_thread([&] {
    released = __cxa_get_globals();
    if (!classes.empty())
      released->caughtExceptions = stack_up(exceptions.data(), classes);
    EXPECT_CALL(platform, free(_)).Times(AnyNumber());
    EXPECT_CALL(platform, free(released)).WillOnce([](void *) {});
    ASSERT_EQ(pthread_setspecific(load.key, nullptr), 0);
    load.destructor(released);
    EXPECT_EQ(__cxa_get_globals_fast(), nullptr);
    __cxa_eh_globals *fresh = __cxa_get_globals();
    EXPECT_NE(fresh, released);
    EXPECT_EQ(fresh->caughtExceptions, nullptr);
    EXPECT_EQ(fresh->uncaughtExceptions, 0u);
    EXPECT_EQ(__cxa_get_globals_fast(), fresh);
  });
  std::free(released);
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ThreadEndOfItsOwnRecord,
    ::testing::Values(ReleasedRecord{"EmptyStack", {}},
                      ReleasedRecord{"Leftovers",
                                     {kNativeClass, kNativeClass}}),
    [](const auto &info) { return std::string(info.param.name); });

// The key refuses the ending record back: a lookup from the cleanup makes
// the thread a new record, which the thread's lookups after the release
// reach through the key, one read each.
TEST_F(ThreadEnd, RecordTheCleanupMadeIsTheThreadsAfterTheRelease) {
  __cxa_exception exceptions[2] = {};
  std::vector<__cxa_eh_globals *> seen;
  ON_CALL(platform, delete_exception(_))
      .WillByDefault([&](_Unwind_Exception *unwind) {
        seen.push_back(__cxa_get_globals());
        release_and_reuse(unwind);
      });
  in_new_thread([&] {
    __cxa_eh_globals *ending = __cxa_get_globals();
    ending->caughtExceptions =
        stack_up(exceptions, {kNativeClass, kNativeClass});
    ASSERT_EQ(pthread_setspecific(load.key, nullptr), 0);
    EXPECT_CALL(platform, setspecific(_, _)).Times(AnyNumber());
    EXPECT_CALL(platform, setspecific(load.key, ending))
        .WillOnce([](thread_key_t, const void *) { return ENOMEM; });
    load.destructor(ending);
    ASSERT_EQ(seen.size(), 2u);
    __cxa_eh_globals *made = seen[0];
    EXPECT_EQ(seen[1], made);
    ::testing::Mock::VerifyAndClearExpectations(&platform);
    EXPECT_CALL(platform, getspecific(load.key)).Times(2);
    EXPECT_CALL(platform, malloc(_)).Times(0);
    EXPECT_EQ(__cxa_get_globals(), made);
    EXPECT_EQ(__cxa_get_globals_fast(), made);
  });
}

// Exit teardown, with the key's deletion succeeding or failing: either way
// every thread gets the static record afterwards.
struct KeyDeletion {
  const char *name;
  int result;
};

class TeardownDeathTest : public ::testing::TestWithParam<KeyDeletion> {};

TEST_P(TeardownDeathTest, DeletesTheKeyThenGivesEveryThreadTheStaticRecord) {
  const int result = GetParam().result;
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        EXPECT_CALL(*platform, keydelete(load.key))
            .WillOnce([result](thread_key_t key) {
              return result == 0 ? pthread_key_delete(key) : result;
            });
        auto *parked = new ParkedThread;
        __cxa_eh_globals *own = __cxa_get_globals();
        exit_then_check([=] {
          __cxa_eh_globals *fallback = __cxa_get_globals();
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

// The teardown clears the flag before it deletes the key: lookups made while
// the deletion is under way, from a thread that had a record and from one
// that had none, already get the static record.
TEST(TeardownOrderDeathTest, LookupsDuringTheKeysDeletionGetTheStaticRecord) {
  using Seen = std::pair<__cxa_eh_globals *, __cxa_eh_globals *>;
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        auto *parked = new ParkedThread;
        auto *with_record = new Seen;
        auto *without = new Seen;
        EXPECT_CALL(*platform, keydelete(load.key))
            .WillOnce([=](thread_key_t key) {
              const int result = pthread_key_delete(key);
              *with_record = parked->release();
              in_new_thread([=] {
                *without = {__cxa_get_globals_fast(), __cxa_get_globals()};
              });
              return result;
            });
        exit_then_check([=] {
          __cxa_eh_globals *fallback = __cxa_get_globals();
          return *with_record == Seen{fallback, fallback} &&
                 *without == Seen{fallback, fallback};
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

// A thread that ends once the key is deleted (its value taken before the
// deletion) has its record released as any other, and no call is made on
// the deleted key.
TEST(ThreadEndDeathTest, AfterTheKeysDeletionReleasesTheRecordAndLeavesTheKey) {
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        static int released;
        ON_CALL(*platform, delete_exception(_))
            .WillByDefault([](_Unwind_Exception *unwind) {
              ++released;
              release_and_reuse(unwind);
            });
        auto *exceptions = new __cxa_exception[2]();
        __cxa_eh_globals *record =
            new_record(stack_up(exceptions, {kNativeClass, kNativeClass}));
        exit_then_check([=] {
          const int thread_data_calls = calls.thread_data;
          const int frees = calls.record_frees;
          in_new_thread([=] { load.destructor(record); });
          return released == 2 && calls.record_frees == frees + 1 &&
                 calls.thread_data == thread_data_calls;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

// Holds the first thread to enter a platform call inside it until released.
// Later calls pass: the exit handlers that run before the module's teardown
// (a stream's flush asks for the uncaught count) look up too, and which of
// them run first depends on the link order.
class Gate {
 public:
  // Whether it held the caller.
  bool hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entered_) return false;
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return true;
  }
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

// A lookup that has seen per-thread records in use, and whose read of its
// value is under way while the exit teardown deletes the key, gets the static
// record: neither null nor the end of the process, and the block it may have
// allocated is freed. Having come back from its read, it registers nothing
// under the deleted key's handle, even once a key made since holds it. What
// the static record holds, only its callers change. A lookup made after the
// teardown goes to the static record without calling the platform.
struct WindowCase {
  const char *name;
  __cxa_eh_globals *(*lookup)() throw();
  bool handle_reused;
};

class TeardownWindowDeathTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(TeardownWindowDeathTest, LookupCaughtInTheWindowGetsTheStaticRecord) {
  const WindowCase window = GetParam();
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        // The exit handlers that run before the teardown may look up on
        // this thread; with its record made now, they allocate nothing.
        __cxa_get_globals();
        auto *gate = new Gate;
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
          pthread_key_t reused;
          if (window.handle_reused)
            while (pthread_key_create(&reused, nullptr) == 0 &&
                   reused != load.key) {
            }
          const int thread_data_calls = calls.thread_data;
          __cxa_eh_globals *fallback = __cxa_get_globals();
          const bool platform_untouched =
              calls.thread_data == thread_data_calls;
          fallback->uncaughtExceptions = 5;
          gate->release();
          caught->join();
          return platform_untouched && got->load() == fallback &&
                 calls.record_mallocs - calls.record_frees == blocks_held &&
                 fallback->uncaughtExceptions == 5;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, TeardownWindowDeathTest,
    ::testing::Values(
        WindowCase{"FastInGetspecific", __cxa_get_globals_fast, false},
        WindowCase{"FullInGetspecific", __cxa_get_globals, false},
        WindowCase{"FullInGetspecificHandleReused", __cxa_get_globals, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A registration under way when the exit teardown begins holds nothing up:
// the key is deleted while the registration is still inside the C library.
// The lookup, back from it, sees the teardown and gets the static record,
// its block freed, and leaves no value under the handle, even where a key
// made since took it and so accepted the value.
class TeardownNoWaitDeathTest : public ::testing::TestWithParam<bool> {};

TEST_P(TeardownNoWaitDeathTest, RegistrationUnderWayGetsTheStaticRecord) {
  const bool handle_reused = GetParam();
  EXPECT_EXIT(
      {
        auto *platform = new NiceMock<ScriptedPlatform>;
        ::testing::Mock::AllowLeak(platform);
        __cxa_get_globals();
        auto *gate = new Gate;
        static std::atomic<bool> deleted{false};
        ON_CALL(*platform, setspecific(_, _))
            .WillByDefault([gate](thread_key_t key, const void *value) {
              gate->hold();
              return pthread_setspecific(key, value);
            });
        EXPECT_CALL(*platform, keydelete(load.key))
            .WillOnce([](thread_key_t key) {
              deleted = true;
              return pthread_key_delete(key);
            });
        const int blocks_held = calls.record_mallocs - calls.record_frees;
        auto *got = new std::atomic<__cxa_eh_globals *>{nullptr};
        auto *left = new std::atomic<void *>{nullptr};
        auto *caught = new std::thread([=] {
          got->store(__cxa_get_globals());
          left->store(pthread_getspecific(load.key));
        });
        gate->wait_entered();
        exit_then_check([=] {
          const bool deleted_while_held = deleted;
          pthread_key_t reused;
          if (handle_reused)
            while (pthread_key_create(&reused, nullptr) == 0 &&
                   reused != load.key) {
            }
          gate->release();
          caught->join();
          return deleted_while_held && got->load() == __cxa_get_globals() &&
                 left->load() == nullptr &&
                 calls.record_mallocs - calls.record_frees == blocks_held;
        });
      },
      ::testing::ExitedWithCode(0), "after teardown: ok");
}

INSTANTIATE_TEST_SUITE_P(Scripted, TeardownNoWaitDeathTest,
                         ::testing::Values(false, true), [](const auto &info) {
                           return info.param ? "HandleReused" : "KeyDeleted";
                         });

}  // namespace
