// SPDX-License-Identifier: BSL-1.0

// The platform's C++ runtime throwing and catching in a board's tasks, over
// eh_globals and the board's four entry points: each task's record and
// uncaught count its own, the exceptions a task leaves caught destroyed as it
// ends, whichever way it leaves its handler, an exception_ptr that outlives
// its task, the fiber calls, and at exit the static record. Prints a line per
// case and, after the teardown, the verdict "eh_globals board: passed" or
// "eh_globals board: failed"; the process's status is 0 or 1 as well.
//
// Built with the module left out, over the toolchain's own runtime, which
// gives every task one record, the cases fail.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "abi.h"
#include "fiber.h"
#include "scheduler.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;

namespace {

int failures;

void report(const char *name, bool passed) {
  std::printf("%s: %s\n", name, passed ? "passed" : "FAILED");
  failures += !passed;
}

// Destroyed tickets, by the order they were destroyed in.
int destroyed[16];
int destroyed_count;

struct Ticket {
  int id;
  ~Ticket() {
    if (destroyed_count < 16) destroyed[destroyed_count] = id;
    ++destroyed_count;
  }
};

// A ticket whose destructor throws and catches on the ending task's record.
struct ThrowingTicket : Ticket {
  ~ThrowingTicket() {
    try {
      throw 1;
    } catch (int) {
    }
  }
};

void forget_destroyed() { destroyed_count = 0; }

// The Ticket this task is handling, rethrown: its id, or -1.
int rethrown_id() {
  try {
    throw;
  } catch (Ticket &ticket) {
    return ticket.id;
  } catch (...) {
  }
  return -1;
}

// ---- Each task its own record.

bool own_record[2];
__cxa_eh_globals *records[2];

template <int I>
void keep_a_caught_ticket() {
  bool ok = true;
  try {
    throw Ticket{I};
  } catch (Ticket &ticket) {
    records[I] = __cxa_get_globals();
    for (int turn = 0; turn < 3; ++turn) board_yield();  // the other catches
    ok = ticket.id == I && rethrown_id() == I &&
         __cxa_get_globals() == records[I] &&
         __cxa_get_globals()->caughtExceptions != nullptr;
  }
  own_record[I] = ok && __cxa_get_globals()->caughtExceptions == nullptr;
}

void records_per_task() {
  board_spawn(keep_a_caught_ticket<0>);
  board_spawn(keep_a_caught_ticket<1>);
  board_wait();
  report("records per task",
         own_record[0] && own_record[1] && records[0] != records[1]);
  forget_destroyed();
}

// ---- Each task its own uncaught count.

int seen_unwinding = -1, seen_beside = -1;

struct YieldWhileUnwinding {
  ~YieldWhileUnwinding() {
    board_yield();  // the other task looks at its count meanwhile
    seen_unwinding = std::uncaught_exceptions();
  }
};

void unwind_and_yield() {
  try {
    YieldWhileUnwinding guard;
    throw Ticket{0};
  } catch (Ticket &) {
  }
}

void count_beside() { seen_beside = std::uncaught_exceptions(); }

void uncaught_per_task() {
  board_spawn(unwind_and_yield);
  board_spawn(count_beside);
  board_wait();
  report("uncaught counts per task", seen_unwinding == 1 && seen_beside == 0);
  forget_destroyed();
}

// ---- Leftovers: a task that ends inside handlers.

void end_in_handler() {
  try {
    throw Ticket{1};
  } catch (Ticket &) {
    board_end_task();
  }
}

void end_in_nested_handlers() {
  try {
    throw Ticket{1};
  } catch (Ticket &) {
    try {
      throw Ticket{2};
    } catch (Ticket &) {
      try {
        throw Ticket{3};
      } catch (Ticket &) {
        board_end_task();
      }
    }
  }
}

void end_after_a_rethrow() {
  try {
    throw Ticket{1};
  } catch (Ticket &) {
    try {
      throw;
    } catch (Ticket &) {
      board_end_task();
    }
  }
}

void end_with_a_throwing_ticket() {
  try {
    throw ThrowingTicket{{1}};
  } catch (Ticket &) {
    board_end_task();
  }
}

void leave_by_longjmp_then_return() {
  static std::jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw Ticket{1};
    } catch (Ticket &) {
      std::longjmp(out, 1);
    }
  }
}

struct leftover_case {
  const char *name;
  void (*task)();
  int count;         // tickets destroyed as the task ends
  int newest_first;  // the first of them destroyed
};

const leftover_case leftover_cases[] = {
    {"leftover: task ends in a handler", end_in_handler, 1, 1},
    {"leftover: task ends in three nested handlers", end_in_nested_handlers, 3,
     3},
    {"leftover: task ends after a rethrow", end_after_a_rethrow, 1, 1},
    {"leftover: its destructor throws and catches", end_with_a_throwing_ticket,
     1, 1},
    {"leftover: handler left by longjmp, task returns",
     leave_by_longjmp_then_return, 1, 1},
};

void leftovers() {
  for (const leftover_case &c : leftover_cases) {
    forget_destroyed();
    board_spawn(c.task);
    board_wait();
    report(c.name,
           destroyed_count == c.count && destroyed[0] == c.newest_first);
  }
  forget_destroyed();
}

// ---- An exception_ptr that outlives its task.

std::exception_ptr kept;

void keep_and_end() {
  try {
    throw Ticket{7};
  } catch (Ticket &) {
    kept = std::current_exception();
    board_end_task();
  }
}

void exception_ptr_outlives_its_task() {
  forget_destroyed();
  board_spawn(keep_and_end);
  board_wait();
  bool ok = kept != nullptr && destroyed_count == 0;
  try {
    std::rethrow_exception(kept);
  } catch (Ticket &ticket) {
    ok = ok && ticket.id == 7;
  }
  kept = nullptr;
  report("exception_ptr outlives its task", ok && destroyed_count == 1);
  forget_destroyed();
}

// ---- The fiber calls: a context abandoned in its handler.

// The calls are the module's: a program with the module left out has none,
// and fails this case.
#pragma weak eh_globals_fiber_switch
#pragma weak eh_globals_fiber_release

eh_globals_fiber_state paused;

void pause_in_handler_and_end() {
  try {
    throw Ticket{5};
  } catch (Ticket &) {
    eh_globals_fiber_state empty{};
    eh_globals_fiber_switch(&paused, &empty);
    board_end_task();
  }
}

void fiber_calls() {
  if (&eh_globals_fiber_switch == nullptr) {
    report("fiber: a paused context's exception moves with its state", false);
    return;
  }
  forget_destroyed();
  board_spawn(pause_in_handler_and_end);
  board_wait();
  const bool kept_by_the_state = destroyed_count == 0;
  eh_globals_fiber_release(&paused);
  report("fiber: a paused context's exception moves with its state",
         kept_by_the_state && destroyed_count == 1 && destroyed[0] == 5);
  forget_destroyed();
}

// ---- Tasks preempted inside their handlers.

// Each task catches until a tick has come inside 20 of its handlers (and so
// the other task ran there), checking each time that the exception it
// handles is its own.
int preempted_failures[2], preempted_handlers[2];

template <int I>
void catch_while_preempted() {
  for (int round = 0; round < 200000 && preempted_handlers[I] < 20; ++round) {
    try {
      throw Ticket{I};
    } catch (Ticket &ticket) {
      const unsigned before = board_ticks();
      for (volatile int spin = 0; spin < 2000; ++spin) {
      }
      preempted_handlers[I] += board_ticks() != before;
      preempted_failures[I] += ticket.id != I || rethrown_id() != I;
    }
    preempted_failures[I] += __cxa_get_globals()->caughtExceptions != nullptr;
  }
}

void preempted_in_handlers() {
  board_spawn(catch_while_preempted<0>);
  board_spawn(catch_while_preempted<1>);
  board_wait();
  std::printf("(preempted in %d and %d handlers)\n", preempted_handlers[0],
              preempted_handlers[1]);
  report("tasks preempted in their handlers",
         preempted_handlers[0] >= 20 && preempted_handlers[1] >= 20 &&
             preempted_failures[0] + preempted_failures[1] == 0);
  forget_destroyed();
}

// ---- At exit: the teardown, to the static record.

// Constructed ahead of the module, which the program links after this unit,
// and so destroyed after its teardown: the lookups then give the static
// record, not the task's, and a throw still catches on it. Prints the
// verdict and ends the process.
struct AfterTeardown {
  __cxa_eh_globals *before = nullptr;
  ~AfterTeardown() {
    __cxa_eh_globals *after = __cxa_get_globals();
    bool ok = before != nullptr && after != before &&
              __cxa_get_globals_fast() == after &&
              after->caughtExceptions == nullptr;
    try {
      throw Ticket{9};
    } catch (Ticket &) {
      ok = ok && __cxa_get_globals() == after &&
           after->caughtExceptions != nullptr;
    }
    report("teardown: the static record serves", ok);
    std::printf("eh_globals board: %s\n", failures == 0 ? "passed" : "failed");
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
  }
};
__attribute__((init_priority(101))) AfterTeardown after_teardown;

}  // namespace

extern "C" void board_cases() {
  after_teardown.before = __cxa_get_globals();
  records_per_task();
  uncaught_per_task();
  leftovers();
  exception_ptr_outlives_its_task();
  fiber_calls();
  if (board_preempts) preempted_in_handlers();
  std::exit(failures == 0 ? 0 : 1);
}
