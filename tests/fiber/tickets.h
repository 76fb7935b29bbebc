// SPDX-License-Identifier: BSL-1.0

// What the fiber tests observe: thrown objects that log their destruction,
// what a context handles, whether a state is empty, and a thread that stays
// inside a handler of its own.
#ifndef EH_GLOBALS_TESTS_FIBER_TICKETS_H
#define EH_GLOBALS_TESTS_FIBER_TICKETS_H

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fiber.h"

// A thrown object that logs its destruction by number.
class Ticket {
 public:
  explicit Ticket(int number) : number_(number) {}
  Ticket(const Ticket &) = delete;
  Ticket &operator=(const Ticket &) = delete;
  ~Ticket() {
    std::lock_guard<std::mutex> lock(mutex());
    destroyed().push_back(number_);
  }
  int number() const { return number_; }

  // The numbers destroyed so far, in order, and the log emptied.
  static std::vector<int> take_destroyed() {
    std::lock_guard<std::mutex> lock(mutex());
    return std::move(destroyed());
  }

 private:
  static std::mutex &mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<int> &destroyed() {
    static std::vector<int> destroyed;
    return destroyed;
  }
  int number_;
};

// The number of the exception the calling context is handling, by the
// runtime's own rethrow: -1 when it handles none, -2 when it is no Ticket.
inline int handled_ticket() {
  if (!std::current_exception()) return -1;
  try {
    throw;
  } catch (const Ticket &ticket) {
    return ticket.number();
  } catch (...) {
    return -2;
  }
}

// Whether a state holds nothing: no exception caught or in flight. Member by
// member: a state copied from a record has the record's padding.
inline bool is_empty(const eh_globals_fiber_state &state) {
#if EH_GLOBALS_EHABI
  if (state.propagating_exceptions != nullptr) return false;
#endif
  return state.caught_exceptions == nullptr && state.uncaught_exceptions == 0;
}

// Throws Ticket(number) out of a frame whose only landing pad is a cleanup,
// in which the fiber pauses: the runtime keeps the exception on the record as
// one propagating through a cleanup (on 32-bit Arm, in the record's third
// word) until the cleanup ends. The uncaught count is logged on either side
// of the pause.
// F is anything with a yield().
template <typename F>
__attribute__((noinline)) void throw_through_pausing_cleanup(
    F &self, std::vector<int> &counts, int number) {
  struct Cleanup {
    F &self;
    std::vector<int> &counts;
    ~Cleanup() {
      counts.push_back(std::uncaught_exceptions());
      self.yield();
      counts.push_back(std::uncaught_exceptions());
    }
  } cleanup{self, counts};
  throw Ticket(number);
}

// Rounds of a context's exception life, numbered from first: a Ticket
// thrown through a pausing cleanup and caught, pause_in_handler(round) in
// the handler, rethrown and caught again, paused there too. The number of
// times the context saw what was not its own: another uncaught count, or
// another exception handled.
template <typename F, typename Pause>
int pausing_rounds(F &self, int first, int rounds, Pause pause_in_handler) {
  int wrong = 0;
  std::vector<int> counts;
  for (int round = 0; round < rounds; ++round) {
    const int number = first + round;
    try {
      try {
        throw_through_pausing_cleanup(self, counts, number);
      } catch (const Ticket &) {
        pause_in_handler(round);
        wrong += handled_ticket() != number;
        throw;
      }
    } catch (const Ticket &ticket) {
      self.yield();
      wrong += ticket.number() != number || handled_ticket() != number;
    }
    wrong += handled_ticket() != -1;
  }
  for (int count : counts) wrong += count != 1;
  return wrong;
}

// Whether the tickets numbered 0 to count - 1, and no others, have each been
// destroyed once since the log was last taken, in any order.
inline bool each_destroyed_once(int count) {
  std::vector<int> destroyed = Ticket::take_destroyed();
  std::sort(destroyed.begin(), destroyed.end());
  std::vector<int> every(count);
  for (int i = 0; i < count; ++i) every[i] = i;
  return destroyed == every;
}

// A thread inside a handler of its own ticket for its whole life, that runs
// the jobs it is given one at a time and, as it ends, checks that it still
// handles its own ticket: what the fibers it runs do must not reach it.
class HandlingThread {
 public:
  explicit HandlingThread(int ticket)
      : thread_([this, ticket] {
          try {
            throw Ticket(ticket);
          } catch (const Ticket &) {
            serve();
            still_own_ =
                handled_ticket() == ticket && std::uncaught_exceptions() == 0;
          }
        }) {}

  // Runs job on the thread and waits for it.
  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = std::move(job);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !job_; });
  }

  // Ends the thread; whether it handled its own ticket to the end.
  bool end() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return still_own_;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ || stop_; });
      if (!job_) return;
      job_();
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool stop_ = false;
  bool still_own_ = false;
  std::thread thread_;
};

#endif
