// SPDX-License-Identifier: BSL-1.0
//
// A thread that the program's own global constructor starts, and that is
// inside a handler while static initialisation goes on. Linked with the
// archive after the program's objects, as the README gives it, and with the
// shared library: the module is initialised first either way, so the thread
// catches on a record of its own, and ends that catch and throws again once
// main runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "abi.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

struct Tag {
  int id;
};

class CatchingThread {
 public:
  // Returns once the thread is inside its handler.
  CatchingThread() : thread_([this] { run(); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return in_handler_; });
  }

  // A run that never reaches the test (GoogleTest's listing of the tests)
  // lets the thread go at exit.
  ~CatchingThread() {
    if (thread_.joinable()) release();
  }

  // Lets the thread end its catch and throw again, and waits for it to end.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  __cxa_eh_globals *record_in_handler = nullptr;
  int caught_in_handler = 0;
  int caught_again = 0;
  __cxa_eh_globals *record_at_end = nullptr;
  bool stack_empty_at_end = false;

 private:
  void run() {
    try {
      throw Tag{1};
    } catch (Tag &tag) {
      std::unique_lock<std::mutex> lock(mutex_);
      record_in_handler = __cxa_get_globals_fast();
      caught_in_handler = tag.id;
      in_handler_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    try {
      throw Tag{2};
    } catch (Tag &tag) {
      caught_again = tag.id;
    }
    record_at_end = __cxa_get_globals();
    stack_empty_at_end = record_at_end->caughtExceptions == nullptr;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool in_handler_ = false;
  bool released_ = false;
  std::thread thread_;
};

CatchingThread started_by_a_constructor;

TEST(ConstructorThread, EndsTheCatchItWasInDuringStaticInitialisation) {
  started_by_a_constructor.release();
  EXPECT_EQ(started_by_a_constructor.caught_in_handler, 1);
  EXPECT_EQ(started_by_a_constructor.caught_again, 2);
  ASSERT_NE(started_by_a_constructor.record_in_handler, nullptr);
  EXPECT_EQ(started_by_a_constructor.record_at_end,
            started_by_a_constructor.record_in_handler);
  EXPECT_TRUE(started_by_a_constructor.stack_empty_at_end);
}

}  // namespace
