// Boost.Fiber under eh_globals::boost::switching (<eh_globals/boost/fiber.h>):
// with the work-sharing scheduler every thread takes the next ready fiber
// from one queue, so fibers move between threads at every pause; with round
// robin, a thread in a handler of its own runs fibers, then leaves its
// handler by longjmp and ends.
#include <eh_globals/boost/fiber.h>
#include <gtest/gtest.h>

#include <boost/fiber/all.hpp>
#include <csetjmp>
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
using SwitchingSharedWork =
    eh_globals::boost::switching<fibers::algo::shared_work>;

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
      fibers::use_scheduling_algorithm<SwitchingSharedWork>();
      wait_for_all();
      clean[t] = handled_ticket() == -1 && std::uncaught_exceptions() == 0;
    });
  fibers::use_scheduling_algorithm<SwitchingSharedWork>();
  for (int i = 0; i < count; ++i) fibers::fiber(body, i).detach();
  wait_for_all();
  clean[0] = handled_ticket() == -1 && std::uncaught_exceptions() == 0;
  for (auto &worker : workers) worker.join();
  EXPECT_EQ(wrong, std::vector<int>(count));
  EXPECT_EQ(clean, std::vector<int>(threads, 1));
  EXPECT_TRUE(each_destroyed_once(count * rounds));
}

// The main context's state loaded again as the scheduler ends, after the
// dispatcher's last switch, which makes no pick: the thread's exception,
// left caught by longjmp, is then the record's, and its end destroys it.
TEST(BoostFiberRoundRobin,
     ThreadLeavingItsHandlerAfterFibersHasItsExceptionDestroyed) {
  std::thread([] {
    std::jmp_buf out;
    if (setjmp(out) == 0) {
      try {
        throw Ticket(7);
      } catch (const Ticket &) {
        fibers::use_scheduling_algorithm<
            eh_globals::boost::switching<fibers::algo::round_robin>>();
        int seen = 0;
        fibers::fiber([&seen] {
          boost::this_fiber::yield();
          seen = handled_ticket();
        }).join();
        EXPECT_EQ(seen, -1);
        EXPECT_EQ(handled_ticket(), 7);
        std::longjmp(out, 1);
      }
    }
  }).join();
  EXPECT_EQ(Ticket::take_destroyed(), std::vector<int>{7});
}

// A round robin of the program's own with Boost.Fiber's properties, whose
// awakened() takes them: the adapter hooks that one.
class PropertiesRoundRobin
    : public fibers::algo::algorithm_with_properties<fibers::fiber_properties> {
 public:
  void awakened(fibers::context *ctx,
                fibers::fiber_properties &) noexcept override {
    ctx->ready_link(ready_);
  }
  fibers::context *pick_next() noexcept override {
    if (ready_.empty()) return nullptr;
    fibers::context *next = &ready_.front();
    ready_.pop_front();
    return next;
  }
  bool has_ready_fibers() const noexcept override { return !ready_.empty(); }
  void suspend_until(
      std::chrono::steady_clock::time_point const &) noexcept override {}
  void notify() noexcept override {}

 private:
  fibers::scheduler::ready_queue_type ready_;
};

template <typename Algorithm>
class BoostFiberAlgorithm : public ::testing::Test {};
using Algorithms =
    ::testing::Types<fibers::algo::round_robin, PropertiesRoundRobin>;
TYPED_TEST_SUITE(BoostFiberAlgorithm, Algorithms);

// A fiber launched with launch::dispatch, which Boost enters at once
// without a pick, from inside its launcher's handler: each handles its own.
TYPED_TEST(BoostFiberAlgorithm,
           DispatchedFiberStartsWithoutItsLaunchersException) {
  std::thread([] {
    fibers::use_scheduling_algorithm<eh_globals::boost::switching<TypeParam>>();
    int seen_first = 0, seen_after = 0, seen_by_launcher = 0;
    try {
      throw Ticket(8);
    } catch (const Ticket &) {
      fibers::fiber dispatched(fibers::launch::dispatch, [&] {
        seen_first = handled_ticket();
        try {
          throw Ticket(9);
        } catch (const Ticket &) {
          boost::this_fiber::yield();
          seen_after = handled_ticket();
        }
      });
      seen_by_launcher = handled_ticket();
      dispatched.join();
      EXPECT_EQ(handled_ticket(), 8);
    }
    EXPECT_EQ(seen_first, -1);
    EXPECT_EQ(seen_after, 9);
    EXPECT_EQ(seen_by_launcher, 8);
  }).join();
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{9, 8}));
}

}  // namespace
