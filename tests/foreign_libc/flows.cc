// SPDX-License-Identifier: BSL-1.0

// The real C++ runtime's flows over the C library, each thread on a record
// of its own: side by side inside handlers, nested handlers, rethrow, the
// uncaught count, exceptions carried between threads, leftovers released at
// thread end after longjmp and pthread_exit, thread churn, fork. In a static
// program too, which takes in only the thread functions it references.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <exception>

#include "check.h"

using __cxxabiv1::__cxa_eh_globals;
using __cxxabiv1::__cxa_get_globals;
using __cxxabiv1::__cxa_get_globals_fast;
using check::header_of;

namespace {

struct Tag {
  int id;
};

// An exception whose destruction is counted, and checked to come newest
// first within its thread.
std::atomic<int> destroyed{0};
std::atomic<int> out_of_order{0};
thread_local int last_destroyed = -1;

struct Leftover {
  int id;
  explicit Leftover(int i) : id(i) {}
  ~Leftover() {
    if (last_destroyed != -1 && id != last_destroyed - 1) ++out_of_order;
    last_destroyed = id;
    ++destroyed;
  }
};

// Leaves `count` nested handlers by longjmp, newest id highest.
void leave_caught(int id, int count, std::jmp_buf &out) {
  try {
    throw Leftover(id);
  } catch (Leftover &) {
    if (id + 1 == count) std::longjmp(out, 1);
    leave_caught(id + 1, count, out);
  }
}

void *leave_three(void *) {
  std::jmp_buf out;
  if (setjmp(out) == 0) leave_caught(0, 3, out);
  return nullptr;
}

// Four threads inside their handlers at once: each finds its own exception
// on its own record, rethrows its own, and leaves an empty stack. Sharing one
// record, they would see each other's.
constexpr int side_by_side = 4;
pthread_barrier_t inside;
__cxa_eh_globals *records[side_by_side];
std::atomic<int> own_seen{0};

void *catch_side_by_side(void *argument) {
  const int id = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  try {
    throw Tag{id};
  } catch (Tag &tag) {
    __cxa_eh_globals *record = __cxa_get_globals();
    records[id] = record;
    pthread_barrier_wait(&inside);
    bool own = record->caughtExceptions == header_of(tag) &&
               record->caughtExceptions->nextException == nullptr;
    try {
      throw;
    } catch (Tag &again) {
      own = own && again.id == id && &again == &tag;
    }
    pthread_barrier_wait(&inside);
    own = own && record->caughtExceptions == header_of(tag);
    own_seen += own;
  }
  own_seen += __cxa_get_globals()->caughtExceptions == nullptr;
  return nullptr;
}

void threads_catch_side_by_side_on_records_of_their_own() {
  own_seen = 0;
  pthread_barrier_init(&inside, nullptr, side_by_side);
  pthread_t threads[side_by_side];
  for (std::intptr_t i = 0; i < side_by_side; ++i)
    pthread_create(&threads[i], nullptr, catch_side_by_side,
                   reinterpret_cast<void *>(i));
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  pthread_barrier_destroy(&inside);
  EXPECT(own_seen == 2 * side_by_side);
  for (int i = 0; i < side_by_side; ++i)
    for (int j = i + 1; j < side_by_side; ++j) EXPECT(records[i] != records[j]);
}

void *nest(void *) {
  __cxa_eh_globals *record = __cxa_get_globals();
  EXPECT(__cxa_get_globals_fast() == record);
  try {
    throw Tag{1};
  } catch (Tag &outer) {
    EXPECT(record->caughtExceptions == header_of(outer));
    try {
      throw Tag{2};
    } catch (Tag &inner) {
      EXPECT(record->caughtExceptions == header_of(inner));
      EXPECT(record->caughtExceptions->nextException == header_of(outer));
    }
    EXPECT(record->caughtExceptions == header_of(outer));
  }
  EXPECT(record->caughtExceptions == nullptr);
  return nullptr;
}

void nested_handlers_stack_up_on_the_record() { check::in_new_thread(nest); }

void *rethrow(void *) {
  __cxa_eh_globals *record = __cxa_get_globals();
  try {
    try {
      throw Tag{3};
    } catch (Tag &) {
      throw;
    }
  } catch (Tag &tag) {
    EXPECT(tag.id == 3);
    EXPECT(record->caughtExceptions == header_of(tag));
    EXPECT(record->caughtExceptions->nextException == nullptr);
  }
  EXPECT(record->caughtExceptions == nullptr);
  return nullptr;
}

void rethrow_keeps_the_one_exception() { check::in_new_thread(rethrow); }

struct CountsDuringUnwinding {
  bool *agrees;
  ~CountsDuringUnwinding() {
    *agrees = __cxa_get_globals()->uncaughtExceptions == 1 &&
              std::uncaught_exceptions() == 1;
  }
};

void *unwind(void *) {
  bool agrees = false;
  try {
    CountsDuringUnwinding counts{&agrees};
    throw Tag{4};
  } catch (Tag &) {
    EXPECT(__cxa_get_globals()->uncaughtExceptions == 0);
  }
  EXPECT(agrees);
  return nullptr;
}

void uncaught_count_during_unwinding_is_the_records() {
  check::in_new_thread(unwind);
}

// Caught on one thread, rethrown on another: it lands on that one's record.
std::exception_ptr carried;

void *catch_carried(void *) {
  __cxa_eh_globals *record = __cxa_get_globals();
  try {
    std::rethrow_exception(carried);
  } catch (Tag &tag) {
    EXPECT(tag.id == 5);
    EXPECT(record->caughtExceptions != nullptr);
    EXPECT(std::current_exception() == carried);
  }
  EXPECT(record->caughtExceptions == nullptr);
  return nullptr;
}

void exception_carried_to_another_thread_lands_on_its_record() {
  try {
    throw Tag{5};
  } catch (Tag &) {
    carried = std::current_exception();
  }
  check::in_new_thread(catch_carried);
  carried = nullptr;
}

// Runs body on a thread of its own, which leaves `count` leftovers: each is
// released once, newest first, as the thread ends.
void expect_released(void *(*body)(void *), int count) {
  destroyed = 0;
  out_of_order = 0;
  check::in_new_thread(body);
  EXPECT(destroyed == count);
  EXPECT(out_of_order == 0);
}

void leftovers_left_by_longjmp_are_released_newest_first_once() {
  expect_released(leave_three, 3);
}

// pthread_exit inside a handler: a C library that does not unwind the
// thread's stack (musl) leaves the exception on the record, and the library
// releases it as the thread ends.
void *exit_inside_handlers(void *) {
  try {
    throw Leftover(1);
  } catch (Leftover &) {
    try {
      throw Leftover(2);
    } catch (Leftover &) {
      pthread_exit(nullptr);
    }
  }
  return nullptr;
}

void leftovers_left_by_pthread_exit_are_released() {
  if (check::skip_if_cannot(EmulatorFault::dynamic_pthread_exit)) return;
  expect_released(exit_inside_handlers, 2);
}

// Many threads in turn, eight at a time, each leaving three leftovers: every
// one released once, and the records go with their threads.
void churned_threads_release_every_leftover_once() {
  destroyed = 0;
  out_of_order = 0;
  constexpr int batches = 250, batch = 8;
  for (int b = 0; b < batches; ++b) {
    pthread_t threads[batch];
    for (pthread_t &thread : threads)
      if (pthread_create(&thread, nullptr, leave_three, nullptr) != 0)
        std::abort();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
  }
  EXPECT(destroyed == 3 * batch * batches);
  EXPECT(out_of_order == 0);
}

// A forked child keeps the forking thread's record, with what is caught on
// it; a thread of the child gets its own.
__cxa_eh_globals *child_thread_record;

void *look_up(void *) {
  child_thread_record = __cxa_get_globals();
  return nullptr;
}

void forked_child_keeps_the_record_its_threads_get_their_own() {
  __cxa_eh_globals *record = __cxa_get_globals();
  try {
    throw Tag{6};
  } catch (Tag &tag) {
    const pid_t child = fork();
    if (child == 0) {
      check::in_new_thread(look_up);
      const bool kept = __cxa_get_globals() == record &&
                        record->caughtExceptions == header_of(tag);
      _exit(kept && child_thread_record != record ? 0 : 1);
    }
    int status = -1;
    EXPECT(waitpid(child, &status, 0) == child);
    EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

const check::Case cases[] = {
    {"threads_catch_side_by_side_on_records_of_their_own",
     threads_catch_side_by_side_on_records_of_their_own},
    {"nested_handlers_stack_up_on_the_record",
     nested_handlers_stack_up_on_the_record},
    {"rethrow_keeps_the_one_exception", rethrow_keeps_the_one_exception},
    {"uncaught_count_during_unwinding_is_the_records",
     uncaught_count_during_unwinding_is_the_records},
    {"exception_carried_to_another_thread_lands_on_its_record",
     exception_carried_to_another_thread_lands_on_its_record},
    {"leftovers_left_by_longjmp_are_released_newest_first_once",
     leftovers_left_by_longjmp_are_released_newest_first_once},
    {"leftovers_left_by_pthread_exit_are_released",
     leftovers_left_by_pthread_exit_are_released},
    {"churned_threads_release_every_leftover_once",
     churned_threads_release_every_leftover_once},
    {"forked_child_keeps_the_record_its_threads_get_their_own",
     forked_child_keeps_the_record_its_threads_get_their_own},
};

}  // namespace

int main(int argc, char **argv) { return check::run(cases, argc, argv); }
