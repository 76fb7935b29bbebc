// SPDX-License-Identifier: BSL-1.0

// Flows that real programs make around handlers and thread ends, with the
// platform's own C++ runtime: foreign exceptions, exception_ptr hand-offs,
// thread exit and cancellation inside handlers, and thread_local destructors
// that throw. Built once against the static archive and once against the
// shared library. Each flow runs three times; the heap must be back after the
// third where it was after the second.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "abi.h"
#include "foreign_exception.h"
#include "test_support.h"

using __cxxabiv1::__cxa_exception;
using Stack = std::vector<__cxa_exception *>;
using Log = std::vector<int>;

namespace {

// What was destroyed, in order: thrown objects and foreign exceptions log
// their ids.
std::mutex log_mutex;
Log destroyed;

void log_destroyed(int id) {
  std::lock_guard<std::mutex> lock(log_mutex);
  destroyed.push_back(id);
}

struct Thrown {
  int id;
  ~Thrown() { log_destroyed(id); }
};

// How a thread ends.
enum class End { by_return, by_exit, by_cancel };

void end_thread(End end) {
  if (end == End::by_exit) pthread_exit(nullptr);
  if (end == End::by_cancel) {
    pthread_cancel(pthread_self());
    pthread_testcancel();
  }
}

// Runs fn on a thread of the thread library's, which may end by pthread_exit
// or cancellation, and waits for it to end.
template <typename Fn>
void in_pthread(Fn fn) {
  pthread_t thread;
  const auto start = [](void *arg) -> void * {
    (*static_cast<Fn *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, nullptr, start, &fn), 0);
  pthread_join(thread, nullptr);
}

// Runs flow three times, clearing the log first: the first two runs settle
// the caches of the thread library and the runtime, and load the unwinder
// that thread exit uses.
template <typename Flow>
void run_and_check_heap(Flow flow) {
  ASSERT_TRUE(heap_is_exact()) << "run with " EH_GLOBALS_HEAP_TUNABLES;
  destroyed.reserve(64);  // the log itself must not grow in between
  const auto run = [&flow] {
    destroyed.clear();
    flow();
  };
  run();
  run();
  const std::size_t in_use = heap_in_use();
  run();
  EXPECT_EQ(heap_in_use(), in_use);
}

template <typename Param>
std::string name_of(const ::testing::TestParamInfo<Param> &info) {
  return info.param.name;
}

// GoogleTest prints a flow by its name rather than by its bytes.
template <typename Flow>
auto operator<<(std::ostream &os, const Flow &flow) -> decltype(flow.name, os) {
  return os << flow.name;
}

// A thread whose record is made in memory that held other data ends by
// pthread_exit from a handler: its record starts empty whatever the memory
// held (under EHABI the runtime ends the process when the exit's unwinding
// finds a stale third word there).
//
// The record reuses the block only where the allocator hands a freed block
// straight back: glibc's does, a sanitizer's or valgrind's, which hold freed
// blocks back to catch uses after the free, do not.
bool freed_blocks_come_back(std::size_t size) {
  void *first = std::malloc(size);
  const auto where = reinterpret_cast<std::uintptr_t>(first);
  std::free(first);
  void *second = std::malloc(size);
  const bool back = reinterpret_cast<std::uintptr_t>(second) == where;
  std::free(second);
  return back;
}

TEST(ThreadExit, FromAHandlerOnARecordInReusedMemory) {
  if (!freed_blocks_come_back(sizeof(__cxxabiv1::__cxa_eh_globals)))
    GTEST_SKIP() << "the allocator holds freed blocks back";
  in_pthread([] {
    const std::size_t size = sizeof(__cxxabiv1::__cxa_eh_globals);
    void *used = std::malloc(size);
    if (used == nullptr) std::abort();
    std::memset(used, 0xa5, size);
    const auto where = reinterpret_cast<std::uintptr_t>(used);
    std::free(used);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(__cxxabiv1::__cxa_get_globals()),
              where)
        << "the heap gives the block it was given back";
    try {
      throw Thrown{1};
    } catch (Thrown &) {
      pthread_exit(nullptr);
    }
  });
}

// A foreign exception's cleanup may itself throw and catch: it finds the
// caught stack empty, for the foreign exception is the oldest and has left
// the stack before its cleanup runs.
constexpr int kCleanupThrown = 99;
bool foreign_cleanup_throws;

void foreign_deleted(int id) {
  log_destroyed(id);
  if (!foreign_cleanup_throws) return;
  try {
    throw Thrown{kCleanupThrown};
  } catch (Thrown &thrown) {
    EXPECT_EQ(caught_stack(), Stack{header_of(thrown)});
  }
}

// Exceptions caught one inside the handler of the other on one thread,
// oldest first. The handlers of the first `left` are left by longjmp; the
// thread then ends inside the handler of the newest of the rest, or after the
// first `left` when there are no others.
enum class Kind { cpp, foreign };

struct Layered {
  const char *name;
  std::vector<Kind> kinds;
  std::size_t left;
  End end;
  bool cleanup_throws;
};

struct LayeredRun {
  const Layered &flow;
  Stack expected;  // the caught stack, oldest first
  std::jmp_buf out;
};

// Catches layers [i, last), each inside the handler of the one before, and
// calls then() inside the newest handler.
template <typename Then>
void catch_nested(LayeredRun &run, std::size_t i, std::size_t last,
                  const Then &then) {
  if (i == last) return then();
  const int id = static_cast<int>(i) + 1;
  if (run.flow.kinds[i] == Kind::cpp) {
    try {
      throw Thrown{id};
    } catch (Thrown &thrown) {
      run.expected.push_back(header_of(thrown));
      EXPECT_EQ(caught_stack(), run.expected);
      catch_nested(run, i + 1, last, then);
      run.expected.pop_back();
    }
    return;
  }
  ForeignException *foreign = ForeignException::make(id, foreign_deleted);
  try {
    foreign->raise();
  } catch (...) {
    run.expected.push_back(foreign->entry());
    EXPECT_EQ(caught_stack(), run.expected);
    catch_nested(run, i + 1, last, then);
    run.expected.pop_back();
  }
}

class LayeredFlow : public ::testing::TestWithParam<Layered> {};

TEST_P(LayeredFlow, EveryExceptionIsReleasedOnceNewestFirst) {
  const Layered &flow = GetParam();
  if (flow.end == End::by_cancel)
    SKIP_IF_EMULATOR_CANNOT(EmulatorFault::thread_cancel);
  if (flow.kinds.size() > 1)
    SKIP_IF_EMULATOR_CANNOT(EmulatorFault::nested_catch_unoptimized);
  foreign_cleanup_throws = flow.cleanup_throws;
  Log expected;
  for (std::size_t i = flow.kinds.size(); i-- > 0;) {
    expected.push_back(static_cast<int>(i) + 1);
    if (flow.kinds[i] == Kind::foreign && flow.cleanup_throws)
      expected.push_back(kCleanupThrown);
  }
  run_and_check_heap([&] {
    in_pthread([&] {
      LayeredRun run{flow, {}, {}};
      if (setjmp(run.out) == 0)
        catch_nested(run, 0, flow.left, [&run] { std::longjmp(run.out, 1); });
      EXPECT_EQ(caught_stack(), run.expected);
      catch_nested(run, flow.left, flow.kinds.size(),
                   [&flow] { end_thread(flow.end); });
    });
    EXPECT_EQ(destroyed, expected);
  });
}

const Kind cpp = Kind::cpp;
const Kind foreign = Kind::foreign;

INSTANTIATE_TEST_SUITE_P(
    RealRuntime, LayeredFlow,
    ::testing::Values(
        Layered{"ForeignLeft", {foreign}, 1, End::by_return, false},
        Layered{"ForeignLeftUnderCpp",
                {foreign, cpp, cpp},
                3,
                End::by_return,
                false},
        Layered{"ForeignLeftCleanupThrows",
                {foreign, cpp},
                2,
                End::by_return,
                true},
        Layered{"ReturnFromHandlersOverForeignLeft",
                {foreign, cpp, cpp},
                1,
                End::by_return,
                false},
        Layered{"ExitInHandlerOverForeignLeft",
                {foreign, cpp},
                1,
                End::by_exit,
                true},
        Layered{"CancelInHandlersOverForeignLeft",
                {foreign, cpp, cpp},
                1,
                End::by_cancel,
                true},
        Layered{
            "ExitInHandlersOverForeign", {foreign, cpp}, 0, End::by_exit, true},
        Layered{"ExitInHandlerOverCppLeft",
                {cpp, cpp, cpp},
                2,
                End::by_exit,
                false},
        Layered{"CancelInHandlerOverCppLeft",
                {cpp, cpp, cpp},
                2,
                End::by_cancel,
                false}),
    name_of<Layered>);

// An exception shared through std::exception_ptr between this thread and
// another, which rethrows it or captures it from its own handler, and then
// leaves that handler by longjmp, by ending it, or by ending the thread in it.
struct Shared {
  const char *name;
  bool rethrown;  // the other thread rethrows; otherwise it throws and captures
  bool left;      // it leaves its handler by longjmp
  End end;
  bool kept;  // this thread holds the exception as the other ends
};

using Classes = std::vector<ExceptionClass>;

Classes stack_classes() {
  Classes classes;
  for (__cxa_exception *entry : caught_stack())
    classes.push_back(class_of(entry->unwindHeader));
  return classes;
}

class SharedFlow : public ::testing::TestWithParam<Shared> {};

TEST_P(SharedFlow, ObjectLivesForItsHoldersAndIsDestroyedOnceAfterTheLast) {
  const Shared &flow = GetParam();
  run_and_check_heap([&] {
    std::exception_ptr kept;
    const Thrown *object = nullptr;
    if (flow.rethrown) try {
        throw Thrown{1};
      } catch (Thrown &thrown) {
        object = &thrown;
        kept = std::current_exception();
      }
    std::exception_ptr handed = kept;
    if (!flow.kept) kept = nullptr;
    in_pthread([&] {
      std::jmp_buf out;
      if (setjmp(out) != 0) return;
      try {
        if (flow.rethrown) std::rethrow_exception(handed);
        throw Thrown{1};
      } catch (Thrown &thrown) {
        if (flow.rethrown) {
          EXPECT_EQ(&thrown, object);
          EXPECT_EQ(stack_classes(), Classes{kDependentClass});
          handed = nullptr;
        } else {
          EXPECT_EQ(caught_stack(), Stack{header_of(thrown)});
          object = &thrown;
          kept = std::current_exception();
        }
        if (flow.left) std::longjmp(out, 1);
        end_thread(flow.end);
      }
    });
    if (!kept) {
      EXPECT_EQ(destroyed, Log{1}) << "released with the last holder";
      return;
    }
    EXPECT_EQ(destroyed, Log{}) << "destroyed while held";
    try {
      std::rethrow_exception(kept);
    } catch (Thrown &thrown) {
      EXPECT_EQ(&thrown, object);
    }
    EXPECT_EQ(destroyed, Log{});
    kept = nullptr;
    EXPECT_EQ(destroyed, Log{1});
  });
}

INSTANTIATE_TEST_SUITE_P(
    RealRuntime, SharedFlow,
    ::testing::Values(
        Shared{"RethrownLeftWhileHeld", true, true, End::by_return, true},
        Shared{"RethrownLeftAsLastHolder", true, true, End::by_return, false},
        Shared{"ExitInRethrownHandlerAsLastHolder", true, false, End::by_exit,
               false},
        Shared{"CapturedThenLeft", false, true, End::by_return, true},
        Shared{"CapturedThenHandlerEnded", false, false, End::by_return, true},
        Shared{"CapturedThenExitInHandler", false, false, End::by_exit, true}),
    name_of<Shared>);

// A thread_local object whose destructor, run as its thread ends, throws and
// catches, then leaves exceptions caught: the records the thread had, or one
// made then, are released with everything left on them.
struct AtThreadEnd {
  const char *name;
  bool record_before;   // the thread made its record before it ended
  std::size_t left;     // exceptions the thread left caught before it ended
  int destructor_left;  // exceptions the destructor leaves caught
  End end;
};

constexpr int kDestructorThrown = 100;

struct ThreadEndWatcher {
  const AtThreadEnd *flow = nullptr;
  ~ThreadEndWatcher() {
    if (flow == nullptr) return;
    const Stack beneath = caught_stack();
    EXPECT_EQ(beneath.size(), flow->left);
    try {
      throw Thrown{kDestructorThrown};
    } catch (Thrown &thrown) {
      Stack expected = beneath;
      expected.push_back(header_of(thrown));
      EXPECT_EQ(caught_stack(), expected);
    }
    EXPECT_EQ(caught_stack(), beneath);
    leave_caught(flow->destructor_left,
                 [](int i) { return Thrown{kDestructorThrown + 1 + i}; });
  }
};

thread_local ThreadEndWatcher watcher;

class ThreadLocalFlow : public ::testing::TestWithParam<AtThreadEnd> {};

TEST_P(ThreadLocalFlow, ExceptionsOfItsDestructorAreReleasedWithTheRecord) {
  const AtThreadEnd &flow = GetParam();
  if (flow.end == End::by_cancel)
    SKIP_IF_EMULATOR_CANNOT(EmulatorFault::thread_cancel);
  Log expected{kDestructorThrown};
  for (int i = flow.destructor_left; i-- > 0;)
    expected.push_back(kDestructorThrown + 1 + i);
  for (int i = static_cast<int>(flow.left); i-- > 0;) expected.push_back(i + 1);
  run_and_check_heap([&] {
    in_pthread([&] {
      watcher.flow = &flow;
      if (flow.record_before) __cxxabiv1::__cxa_get_globals();
      leave_caught(static_cast<int>(flow.left),
                   [](int i) { return Thrown{i + 1}; });
      end_thread(flow.end);
    });
    EXPECT_EQ(destroyed, expected);
  });
}

INSTANTIATE_TEST_SUITE_P(
    RealRuntime, ThreadLocalFlow,
    ::testing::Values(
        AtThreadEnd{"NoRecordThrowsAndCatches", false, 0, 0, End::by_return},
        AtThreadEnd{"NoRecordLeavesCaught", false, 0, 2, End::by_return},
        AtThreadEnd{"RecordLeavesOverLeftovers", true, 2, 1, End::by_return},
        AtThreadEnd{"ExitThenLeavesOverLeftovers", true, 1, 2, End::by_exit},
        AtThreadEnd{"CancelThenLeavesOverLeftovers", true, 1, 1,
                    End::by_cancel}),
    name_of<AtThreadEnd>);

}  // namespace
