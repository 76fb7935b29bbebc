// SPDX-License-Identifier: BSL-1.0

// Boost.Fiber with its work-sharing scheduler: every thread takes the next
// ready fiber from one queue, so fibers move between threads at every pause.
// Boost.Fiber has no hook on its switches, but every switch but the
// dispatcher's start follows a choice of the algorithm: the algorithm
// exchanges the state of the context it leaves for that of the one it picks
// as it picks it. The dispatcher, which runs when nothing is ready, never
// handles an exception: its state is the empty one.
#include <gtest/gtest.h>

#include <boost/fiber/all.hpp>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tickets.h"

namespace {

namespace fibers = boost::fibers;

// The calling thread's id, called through a volatile pointer: glibc declares
// pthread_self const, so a loop that waits for its fiber to move to another
// thread would otherwise test one id, read before the loop, for ever.
std::thread::id (*volatile current_thread)() = [] {
  return std::this_thread::get_id();
};

// Idle threads poll the shared queue rather than sleep: the work-sharing
// algorithm wakes no sleeping thread when a fiber yields.
class ExchangingSharedWork : public fibers::algo::shared_work {
 public:
  fibers::context *pick_next() noexcept override {
    fibers::context *next = shared_work::pick_next();
    eh_globals_fiber_switch(state_of(fibers::context::active()),
                            state_of(next));
    return next;
  }

  // Whether every context's state is empty: none kept an exception.
  static bool all_empty() {
    std::lock_guard<std::mutex> lock(mutex());
    for (const auto &context : states())
      if (!is_empty(context.second)) return false;
    return true;
  }

 private:
  // A null context is the dispatcher's, run when nothing is ready.
  static eh_globals_fiber_state *state_of(fibers::context *context) {
    thread_local eh_globals_fiber_state dispatcher{};
    if (context == nullptr ||
        context->is_context(fibers::type::dispatcher_context)) {
      dispatcher = eh_globals_fiber_state{};
      return &dispatcher;
    }
    std::lock_guard<std::mutex> lock(mutex());
    return &states()[context];  // std::map: its elements never move
  }
  static std::mutex &mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::map<fibers::context *, eh_globals_fiber_state> &states() {
    static std::map<fibers::context *, eh_globals_fiber_state> states;
    return states;
  }
};

// Many fibers on several threads, each pausing in a cleanup and in its
// handlers, moved to another thread inside a handler at least once, and
// checking, wherever it resumes, its uncaught count and what it handles.
TEST(BoostFiberSharedWork, FibersMovingBetweenThreadsKeepTheirOwnExceptions) {
  const int count = stress_count(64, 8), rounds = stress_count(20, 2);
  const int threads = 4;
  struct ThisFiber {
    void yield() { boost::this_fiber::yield(); }
  };
  std::vector<int> wrong(count);
  fibers::mutex mutex;
  fibers::condition_variable all_done;
  int remaining = count;
  auto body = [&](int i) {
    const std::thread::id first = current_thread();
    ThisFiber self;
    // Paused until another thread takes it, once in the first round.
    wrong[i] = pausing_rounds(self, i * rounds, rounds, [&](int round) {
      do boost::this_fiber::yield();
      while (round == 0 && current_thread() == first);
    });
    std::lock_guard<fibers::mutex> lock(mutex);
    if (--remaining == 0) all_done.notify_all();
  };
  auto wait_for_all = [&] {
    std::unique_lock<fibers::mutex> lock(mutex);
    all_done.wait(lock, [&] { return remaining == 0; });
  };
  std::vector<int> clean(threads);
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (int t = 1; t < threads; ++t)
    workers.emplace_back([&, t] {
      fibers::use_scheduling_algorithm<ExchangingSharedWork>();
      wait_for_all();
      clean[t] = handled_ticket() == -1 && std::uncaught_exceptions() == 0;
    });
  fibers::use_scheduling_algorithm<ExchangingSharedWork>();
  for (int i = 0; i < count; ++i) fibers::fiber(body, i).detach();
  wait_for_all();
  clean[0] = handled_ticket() == -1 && std::uncaught_exceptions() == 0;
  for (auto &worker : workers) worker.join();
  EXPECT_EQ(wrong, std::vector<int>(count));
  EXPECT_EQ(clean, std::vector<int>(threads, 1));
  EXPECT_TRUE(ExchangingSharedWork::all_empty());
  EXPECT_TRUE(each_destroyed_once(count * rounds));
}

}  // namespace
