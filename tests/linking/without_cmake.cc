// SPDX-License-Identifier: BSL-1.0

// A program against the library as a runtime's own build makes it: threads
// that end with exceptions still caught, left by longjmp out of their
// handlers, have them destroyed as they end, and the runtime's catches land in
// the records the library hands out. The fiber calls are there too: a context
// switched out inside its handler and abandoned has its exception destroyed.
#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>

#include "abi.h"
#include "fiber.h"

namespace {

constexpr int threads = 4;
constexpr int caught_per_thread = 3;
std::atomic<int> destroyed{0};

struct Counted {
  ~Counted() { ++destroyed; }
};

bool landed_in_own_record = true;

void catch_nested(int depth, std::jmp_buf &out) {
  try {
    throw Counted();
  } catch (Counted &caught) {
    const __cxxabiv1::__cxa_exception *top =
        __cxxabiv1::__cxa_get_globals()->caughtExceptions;
    if (top == nullptr || reinterpret_cast<const void *>(top + 1) != &caught)
      landed_in_own_record = false;
    if (depth + 1 == caught_per_thread) std::longjmp(out, 1);
    catch_nested(depth + 1, out);
  }
}

void *leave_caught(void *) {
  std::jmp_buf out;
  if (setjmp(out) == 0) catch_nested(0, out);
  return nullptr;
}

// Switches a context out inside its handler, leaves the handler by longjmp
// on the empty state switched in, and releases the abandoned context.
void abandon_in_handler() {
  eh_globals_fiber_state paused{}, empty{};
  std::jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw Counted();
    } catch (Counted &) {
      eh_globals_fiber_switch(&paused, &empty);
      std::longjmp(out, 1);
    }
  }
  eh_globals_fiber_release(&paused);
}

}  // namespace

int main() {
  abandon_in_handler();
  pthread_t started[threads];
  for (pthread_t &thread : started)
    if (pthread_create(&thread, nullptr, leave_caught, nullptr) != 0) return 2;
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  // One more: the abandoned context's.
  const int expected = threads * caught_per_thread + 1;
  std::printf("caught in own records: %s; destroyed: %d of %d\n",
              landed_in_own_record ? "yes" : "no", destroyed.load(), expected);
  return landed_in_own_record && destroyed == expected ? 0 : 1;
}
