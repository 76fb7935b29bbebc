// Calls each steady path the same number of times, for valgrind's callgrind
// to count instructions: the loop named after a path, less the empty loop,
// over the count, is that path's instructions per call.
#include <cstdlib>

#include "abi.h"
#include "baselines.h"

namespace {

constexpr long kCalls = 1000000;

template <void *(*Lookup)()>
__attribute__((noinline)) void loop() {
  for (long i = 0; i < kCalls; ++i) {
    void *result = Lookup();
    asm volatile("" : : "r"(result) : "memory");
  }
}

void *nothing() { return nullptr; }
void *fast() { return __cxxabiv1::__cxa_get_globals_fast(); }
void *full() { return __cxxabiv1::__cxa_get_globals(); }

}  // namespace

// Named entry points, so that callgrind's report shows each loop by name.
extern "C" {
__attribute__((noinline)) void loop_empty() { loop<nothing>(); }
__attribute__((noinline)) void loop_fast() { loop<fast>(); }
__attribute__((noinline)) void loop_full() { loop<full>(); }
__attribute__((noinline)) void loop_floor() { loop<floor_lookup>(); }
__attribute__((noinline)) void loop_limit() { loop<limit_lookup>(); }
}

int main() {
  init_floor();
  init_floor_thread();
  __cxxabiv1::__cxa_get_globals();
  loop_empty();
  loop_fast();
  loop_full();
  loop_floor();
  loop_limit();
  return EXIT_SUCCESS;
}
