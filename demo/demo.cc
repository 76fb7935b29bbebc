// SPDX-License-Identifier: BSL-1.0

// Three threads throw, catch, rethrow and abandon C++ exceptions while the
// platform's C++ runtime keeps their state in the records this library hands
// out. Each thread writes what it saw into its own report, printed at the end.
#include <eh_globals/abi.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using __cxxabiv1::__cxa_exception;
using __cxxabiv1::__cxa_get_globals;

namespace {

struct Report {
  std::vector<std::string> lines;
  void add(const std::string &line) { lines.push_back(line); }
};

std::string address(const void *p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Set once a thread's body has returned: what is destroyed after that, the
// library released as the thread ended.
thread_local bool body_returned;

// The thrown object.
struct Ticket {
  Report *report;
  int id;
  ~Ticket() {
    report->add((body_returned ? "  released at thread end: ticket "
                               : "  destroyed: ticket ") +
                std::to_string(id));
  }
};

// The caught stack as the record holds it, newest first.
std::string caught_stack() {
  std::string text = "[";
  for (__cxa_exception *e = __cxa_get_globals()->caughtExceptions; e;
       e = e->nextException) {
    const auto *ticket = reinterpret_cast<const Ticket *>(e + 1);
    text += (text.size() > 1 ? " " : "") + std::to_string(ticket->id);
  }
  return text + "]";
}

// Reports the uncaught count while an exception unwinds through its scope.
struct UnwindWitness {
  Report &report;
  ~UnwindWitness() {
    report.add("  unwinding: record counts " +
               std::to_string(__cxa_get_globals()->uncaughtExceptions) +
               " uncaught, std::uncaught_exceptions() says " +
               std::to_string(std::uncaught_exceptions()));
  }
};

void throw_catch_rethrow(Report &report) {
  try {
    UnwindWitness witness{report};
    throw Ticket{&report, 1};
  } catch (Ticket &) {
    report.add("  in handler:        caught stack " + caught_stack());
    try {
      throw Ticket{&report, 2};
    } catch (Ticket &) {
      report.add("  in nested handler: caught stack " + caught_stack());
    }
    try {
      throw;
    } catch (Ticket &) {
      report.add("  after rethrow:     caught stack " + caught_stack());
    }
  }
  report.add("  after handlers:    caught stack " + caught_stack());
}

// Leaves two handlers by longjmp: both exceptions stay caught until the
// thread ends.
void abandon_two(Report &report, std::jmp_buf &out, int id = 3) {
  try {
    throw Ticket{&report, id};
  } catch (Ticket &) {
    if (id == 4) {
      report.add("  leaving handlers by longjmp: caught stack " +
                 caught_stack());
      std::longjmp(out, 1);
    }
    abandon_two(report, out, id + 1);
  }
}

void worker(Report &report, bool abandon) {
  report.add("  record " + address(__cxa_get_globals()));
  throw_catch_rethrow(report);
  if (abandon) {
    std::jmp_buf out;
    if (setjmp(out) == 0) abandon_two(report, out);
  }
  report.add("  thread body returned");
  body_returned = true;
}

}  // namespace

int main() {
  std::printf("main: record %s\n", address(__cxa_get_globals()).c_str());
  std::vector<Report> reports(3);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < reports.size(); ++i)
    threads.emplace_back(worker, std::ref(reports[i]), i == 2);
  for (auto &thread : threads) thread.join();
  for (std::size_t i = 0; i < reports.size(); ++i) {
    std::printf("thread %zu:\n", i + 1);
    for (const auto &line : reports[i].lines) std::printf("%s\n", line.c_str());
  }
}
