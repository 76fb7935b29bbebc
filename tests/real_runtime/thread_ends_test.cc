// SPDX-License-Identifier: BSL-1.0

// Each way a thread can end while it is inside a handler, and whether the
// exception it had caught is destroyed as it ends: built against the
// platform's C++ runtime alone (EH_GLOBALS_SERVED 0) and against each library
// (1). Those the platform's runtime leaves are the leftovers that the library
// destroys.
#include <gtest/gtest.h>
#include <pthread.h>
#include <ucontext.h>

#include <atomic>
#include <csetjmp>
#include <vector>

#include "no_unwind_tables.h"
#include "test_support.h"

namespace {

std::atomic<int> destroyed{0};

struct Counted {
  ~Counted() { ++destroyed; }
};

// Each end runs on a thread of its own, inside the handler of a Counted.
using end = void (*)();

void leave_by_longjmp() {
  static thread_local std::jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw Counted();
    } catch (Counted &) {
      std::longjmp(out, 1);
    }
  }
}

void leave_by_siglongjmp() {
  static thread_local sigjmp_buf out;
  if (sigsetjmp(out, 1) == 0) {
    try {
      throw Counted();
    } catch (Counted &) {
      siglongjmp(out, 1);
    }
  }
}

void exit_in_handler() {
  try {
    throw Counted();
  } catch (Counted &) {
    pthread_exit(nullptr);
  }
}

void cancelled_in_handler() {
  try {
    throw Counted();
  } catch (Counted &) {
    pthread_cancel(pthread_self());
    pthread_testcancel();
  }
}

void exit_now() { pthread_exit(nullptr); }

void exit_through_c_without_tables() {
  try {
    throw Counted();
  } catch (Counted &) {
    call_without_unwind_tables(exit_now);
  }
}

// A fiber that pauses inside its handler and is never resumed: the thread
// ends under it, with no switch of the exception state.
ucontext_t thread_context, fiber_context;

void fiber_body() {
  try {
    throw Counted();
  } catch (Counted &) {
    swapcontext(&fiber_context, &thread_context);
  }
}

void end_under_a_paused_fiber() {
  std::vector<char> stack(std::size_t{256} * 1024);
  getcontext(&fiber_context);
  fiber_context.uc_stack.ss_sp = stack.data();
  fiber_context.uc_stack.ss_size = stack.size();
  fiber_context.uc_link = nullptr;
  makecontext(&fiber_context, fiber_body, 0);
  swapcontext(&thread_context, &fiber_context);
}

// Whether a forced unwind (pthread_exit, cancellation) runs a handler's
// cleanup, which ends the catch and destroys its exception: glibc's and
// uClibc-ng's do; musl's pthread_exit unwinds nothing.
#if defined(__GLIBC__)
constexpr bool forced_unwind_ends_catch = true;
#else
constexpr bool forced_unwind_ends_catch = false;
#endif

// Whether C code built without unwind tables has none: GCC for Alpha emits
// them for every function, -fno-unwind-tables or not, and a forced unwind
// passes its frames there.
#if defined(__alpha__)
constexpr bool c_code_without_tables = false;
#else
constexpr bool c_code_without_tables = true;
#endif

struct thread_end {
  const char *name;
  end run;
  bool destroyed_by_platform;
};

const thread_end thread_ends[] = {
    {"longjmp", leave_by_longjmp, false},
    {"siglongjmp", leave_by_siglongjmp, false},
    {"pthread_exit", exit_in_handler, forced_unwind_ends_catch},
    {"cancellation", cancelled_in_handler, forced_unwind_ends_catch},
    {"pthread_exit_through_c", exit_through_c_without_tables,
     forced_unwind_ends_catch && !c_code_without_tables},
    {"paused_fiber", end_under_a_paused_fiber, false},
};

void PrintTo(const thread_end &end, std::ostream *out) { *out << end.name; }

class ThreadEnd : public ::testing::TestWithParam<thread_end> {};

TEST_P(ThreadEnd, DestroysTheCaughtExceptionWhereServed) {
  destroyed = 0;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void *run) -> void * {
                  reinterpret_cast<end>(run)();
                  return nullptr;
                },
                reinterpret_cast<void *>(GetParam().run)),
            0);
  pthread_join(thread, nullptr);
  EXPECT_EQ(destroyed,
            EH_GLOBALS_SERVED || GetParam().destroyed_by_platform ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ThreadEnd, ::testing::ValuesIn(thread_ends),
                         [](const ::testing::TestParamInfo<thread_end> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
