// SPDX-License-Identifier: BSL-1.0

// The cases every scheduler must pass, real throws and catches on real
// threads, for a scheduler's fiber type F:
//
//   F fiber(body);       body(F &) runs in the fiber on its first resume
//   fiber.resume();      runs it on the calling thread until it yields or ends
//   fiber.yield();       from inside: back to the resumer
//   fiber.finished();    whether the body has returned
//   fiber.abandon();     it will never run again; its exceptions are destroyed
//   fiber.state();       its eh_globals_fiber_state while it does not run
//
// Each instantiates them with INSTANTIATE_TYPED_TEST_SUITE_P(Name,
// FiberCases, F).
#ifndef EH_GLOBALS_TESTS_FIBER_FIBER_CASES_H
#define EH_GLOBALS_TESTS_FIBER_FIBER_CASES_H

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "fiber.h"
#include "test_support.h"
#include "tickets.h"

template <typename F>
class FiberCases : public ::testing::Test {};
TYPED_TEST_SUITE_P(FiberCases);

// Whether F's contexts may resume on another thread than the one they paused
// on: unless F says otherwise (static constexpr bool migrates = false, as
// PCL's coroutines, which keep to the thread that made them), they may.
template <typename F, typename = void>
struct migrates : std::true_type {};
template <typename F>
struct migrates<F, std::void_t<decltype(F::migrates)>>
    : std::bool_constant<F::migrates> {};
// Whether AddressSanitizer can follow the unwinding of F's paused context as
// it is destroyed: not where F says so (static constexpr bool
// asan_follows_abandon = false, as the adapters for Boost, whose stacks
// Boost.Context switches without telling it; it reports a
// stack-buffer-underflow on the fiber's stack, a report of its own, and
// valgrind runs the case clean).
template <typename F, typename = void>
struct asan_follows_abandon : std::true_type {};
template <typename F>
struct asan_follows_abandon<F, std::void_t<decltype(F::asan_follows_abandon)>>
    : std::bool_constant<F::asan_follows_abandon> {};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif
#define SKIP_UNLESS_ASAN_FOLLOWS_ABANDON()                                  \
  do {                                                                      \
    if (under_address_sanitizer && !asan_follows_abandon<TypeParam>::value) \
      GTEST_SKIP() << "AddressSanitizer cannot follow this scheduler's "    \
                      "unwinding of a paused context";                      \
  } while (false)
#define SKIP_UNLESS_CONTEXTS_MIGRATE()                           \
  do {                                                           \
    if (!migrates<TypeParam>::value)                             \
      GTEST_SKIP() << "the scheduler keeps each context on the " \
                      "thread that made it";                     \
  } while (false)

// Two fibers paused in handlers, resumed in turn, under a resumer that is in
// a handler of its own: each rethrows its own exception, and each is
// destroyed once, as its handler ends.
TYPED_TEST_P(FiberCases, InterleavedHandlersEachKeepTheirOwnException) {
  std::vector<int> seen;
  auto body = [&seen](int number) {
    return [&seen, number](TypeParam &self) {
      try {
        throw Ticket(number);
      } catch (const Ticket &) {
        self.yield();
        seen.push_back(handled_ticket());
      }
      seen.push_back(handled_ticket());
    };
  };
  try {
    throw Ticket(0);
  } catch (const Ticket &) {
    TypeParam first(body(1)), second(body(2));
    first.resume();
    second.resume();
    EXPECT_EQ(handled_ticket(), 0);
    first.resume();
    second.resume();
    EXPECT_TRUE(first.finished() && second.finished());
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, -1}));
    EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{1, 2}));
    EXPECT_EQ(handled_ticket(), 0);
  }
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{0}));
}

// A fiber paused in a handler on a thread that then ends, and resumed on
// another: the thread's end destroys nothing of the fiber's, whose handler
// goes on with its exception and destroys it as it ends.
TYPED_TEST_P(FiberCases, ThreadEndingUnderAPausedFiberLeavesItsException) {
  SKIP_UNLESS_CONTEXTS_MIGRATE();
  int seen = 0;
  TypeParam fiber([&seen](TypeParam &self) {
    try {
      throw Ticket(1);
    } catch (const Ticket &) {
      self.yield();
      seen = handled_ticket();
    }
  });
  in_new_thread([&fiber] { fiber.resume(); });
  EXPECT_TRUE(Ticket::take_destroyed().empty());
  fiber.resume();
  EXPECT_TRUE(fiber.finished());
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(Ticket::take_destroyed(), std::vector<int>{1});
}

// A fiber that moves between two threads inside its handlers, each thread
// inside a handler of its own: the fiber's nested handlers see their own
// exceptions on either thread, the threads theirs.
TYPED_TEST_P(FiberCases, MigrationInsideAHandlerKeepsEveryonesException) {
  SKIP_UNLESS_CONTEXTS_MIGRATE();
  std::vector<int> seen;
  TypeParam fiber([&seen](TypeParam &self) {
    try {
      throw Ticket(1);
    } catch (const Ticket &) {
      self.yield();  // resumed on the other thread
      try {
        throw Ticket(2);
      } catch (const Ticket &) {
        self.yield();  // back on the first
        seen.push_back(handled_ticket());
      }
      seen.push_back(handled_ticket());
    }
  });
  HandlingThread one(10), two(20);
  one.run([&fiber] { fiber.resume(); });
  two.run([&fiber] { fiber.resume(); });
  one.run([&fiber] { fiber.resume(); });
  EXPECT_TRUE(fiber.finished());
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{2, 1}));
  EXPECT_TRUE(one.end());
  EXPECT_TRUE(two.end());
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{10, 20}));
}

// Two fibers paused in cleanups while their exceptions unwind, one of them
// resumed on another thread, and a third fiber run meanwhile: each sees its
// own uncaught count, and each handler catches its own exception.
TYPED_TEST_P(FiberCases, FibersPausedMidUnwindCatchTheirOwnExceptions) {
  SKIP_UNLESS_CONTEXTS_MIGRATE();
  std::vector<int> counts, caught;
  auto body = [&](int number) {
    return [&, number](TypeParam &self) {
      try {
        throw_through_pausing_cleanup(self, counts, number);
      } catch (const Ticket &ticket) {
        caught.push_back(ticket.number());
      }
    };
  };
  TypeParam first(body(1)), second(body(2));
  TypeParam bystander([&](TypeParam &) {
    counts.push_back(std::uncaught_exceptions());
    try {
      throw Ticket(3);
    } catch (const Ticket &ticket) {
      caught.push_back(ticket.number());
    }
  });
  first.resume();
  second.resume();
  EXPECT_EQ(std::uncaught_exceptions(), 0);
  bystander.resume();
  in_new_thread([&second] { second.resume(); });
  first.resume();
  EXPECT_TRUE(first.finished() && second.finished() && bystander.finished());
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 0, 1, 1}));
  EXPECT_EQ(caught, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(std::uncaught_exceptions(), 0);
}

// A fiber abandoned while paused in nested handlers, one of them over an
// exception rethrown from an exception_ptr that the test still holds: each
// caught exception is let go once, newest first, the held one lives on for
// its holder, and the state is left empty; the resumer's handler is
// untouched.
TYPED_TEST_P(FiberCases, AbandonedFiberLetsGoOfItsExceptionsNewestFirst) {
  SKIP_UNLESS_ASAN_FOLLOWS_ABANDON();
  std::exception_ptr held;
  try {
    throw Ticket(3);
  } catch (...) {
    held = std::current_exception();
  }
  TypeParam fiber([&held](TypeParam &self) {
    try {
      throw Ticket(1);
    } catch (const Ticket &) {
      try {
        std::rethrow_exception(held);
      } catch (const Ticket &) {
        try {
          throw Ticket(2);
        } catch (const Ticket &) {
          self.yield();
          ADD_FAILURE() << "an abandoned fiber ran on";
        }
      }
    }
  });
  try {
    throw Ticket(0);
  } catch (const Ticket &) {
    fiber.resume();
    EXPECT_FALSE(is_empty(fiber.state()));
    fiber.abandon();
    EXPECT_TRUE(is_empty(fiber.state()));
    EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{2, 1}));
    EXPECT_EQ(handled_ticket(), 0);
  }
  EXPECT_EQ(Ticket::take_destroyed(), std::vector<int>{0});
  held = nullptr;
  EXPECT_EQ(Ticket::take_destroyed(), std::vector<int>{3});
}

// Many fibers shared by several threads, each thread taking the next fiber
// from one queue: every fiber throws, pauses in a cleanup and in its
// handlers, and checks its uncaught count and what it handles each time it
// is back, on whichever thread; every exception is destroyed once, and no
// thread is left with one.
TYPED_TEST_P(FiberCases, ManyFibersOnSeveralThreadsEachKeepTheirOwn) {
  SKIP_UNLESS_CONTEXTS_MIGRATE();
  const int fibers = stress_count(64, 8), rounds = stress_count(20, 2);
  std::vector<std::unique_ptr<TypeParam>> all;
  std::vector<int> wrong(fibers);
  all.reserve(fibers);
  for (int i = 0; i < fibers; ++i)
    all.emplace_back(new TypeParam([i, rounds, &wrong](TypeParam &self) {
      wrong[i] = pausing_rounds(self, i * rounds, rounds,
                                [&self](int) { self.yield(); });
    }));
  std::mutex mutex;
  std::deque<TypeParam *> ready;
  for (auto &fiber : all) ready.push_back(fiber.get());
  std::vector<int> clean_threads;
  auto work = [&] {
    for (;;) {
      TypeParam *fiber;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (ready.empty()) break;
        fiber = ready.front();
        ready.pop_front();
      }
      fiber->resume();
      if (!fiber->finished()) {
        std::lock_guard<std::mutex> lock(mutex);
        ready.push_back(fiber);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    clean_threads.push_back(handled_ticket() == -1 &&
                            std::uncaught_exceptions() == 0);
  };
  std::vector<std::thread> threads(4);
  for (auto &thread : threads) thread = std::thread(work);
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(fibers));
  EXPECT_EQ(clean_threads, std::vector<int>(threads.size(), 1));
  EXPECT_TRUE(each_destroyed_once(fibers * rounds));
}

REGISTER_TYPED_TEST_SUITE_P(FiberCases,
                            InterleavedHandlersEachKeepTheirOwnException,
                            ThreadEndingUnderAPausedFiberLeavesItsException,
                            MigrationInsideAHandlerKeepsEveryonesException,
                            FibersPausedMidUnwindCatchTheirOwnExceptions,
                            AbandonedFiberLetsGoOfItsExceptionsNewestFirst,
                            ManyFibersOnSeveralThreadsEachKeepTheirOwn);

#endif
