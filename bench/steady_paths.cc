// SPDX-License-Identifier: BSL-1.0

// Calls the steady paths, for a tool that counts executed instructions: the
// lookups, the two baselines, and a fiber switch, through
// eh_globals_fiber_switch and as a scheduler would write it by hand, the
// record copied both ways through the lookup.
//
// With no arguments, each path a million times, for valgrind's callgrind: the
// loop named after a path, less the empty loop, over the count, is that
// path's instructions per call. With PATH COUNT, that one path COUNT times,
// for an emulator that counts the whole run: the run of a path less the run
// of "empty", over COUNT, is the same figure. On a board, which has no
// arguments (EH_GLOBALS_BOARD_MARKS), every path 1000 and then 3000 times, in
// the order of paths[], each run between two calls of steady_mark, by which
// the emulator's trace is cut into runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi.h"
#include "baselines.h"
#include "fiber.h"

namespace {

template <void *(*Lookup)()>
__attribute__((noinline)) void loop(long calls) {
  for (long i = 0; i < calls; ++i) {
    void *result = Lookup();
    asm volatile("" : : "r"(result) : "memory");
  }
}

void *nothing() { return nullptr; }
void *fast() { return __cxxabiv1::__cxa_get_globals_fast(); }
void *full() { return __cxxabiv1::__cxa_get_globals(); }

eh_globals_fiber_state saved, loaded;
void *fiber_switch() {
  eh_globals_fiber_switch(&saved, &loaded);
  return &saved;
}
void *copy_through_lookup() {
  __cxxabiv1::__cxa_eh_globals *record = __cxxabiv1::__cxa_get_globals();
  std::memcpy(&saved, record, sizeof *record);
  std::memcpy(record, &loaded, sizeof *record);
  return &saved;
}

}  // namespace

// Named entry points, so that callgrind's report shows each loop by name.
extern "C" {
__attribute__((noinline)) void loop_empty(long calls) { loop<nothing>(calls); }
__attribute__((noinline)) void loop_fast(long calls) { loop<fast>(calls); }
__attribute__((noinline)) void loop_full(long calls) { loop<full>(calls); }
__attribute__((noinline)) void loop_floor(long calls) {
  loop<floor_lookup>(calls);
}
__attribute__((noinline)) void loop_limit(long calls) {
  loop<limit_lookup>(calls);
}
__attribute__((noinline)) void loop_switch(long calls) {
  loop<fiber_switch>(calls);
}
__attribute__((noinline)) void loop_copy(long calls) {
  loop<copy_through_lookup>(calls);
}
}

#ifdef EH_GLOBALS_BOARD_MARKS
extern "C" __attribute__((noinline)) void steady_mark() {
  asm volatile("" : : : "memory");
}
#endif

int main(int argc, char **argv) {
  const struct {
    const char *name;
    void (*run)(long);
  } paths[] = {{"empty", loop_empty}, {"fast", loop_fast},
               {"full", loop_full},   {"floor", loop_floor},
               {"limit", loop_limit}, {"switch", loop_switch},
               {"copy", loop_copy}};
  init_floor();
  init_floor_thread();
  __cxxabiv1::__cxa_get_globals();
#ifdef EH_GLOBALS_BOARD_MARKS
  static_cast<void>(argc), static_cast<void>(argv);
  const long runs[] = {1000, 3000};
  for (const auto &path : paths)
    for (long calls : runs) {
      steady_mark();
      path.run(calls);
    }
  steady_mark();
  std::puts("eh_globals board: passed");
  return EXIT_SUCCESS;
#endif
  if (argc == 1) {
    for (const auto &path : paths) path.run(1000000);
    return EXIT_SUCCESS;
  }
  if (argc != 3) return EXIT_FAILURE;
  for (const auto &path : paths)
    if (std::strcmp(path.name, argv[1]) == 0) {
      path.run(std::atol(argv[2]));
      return EXIT_SUCCESS;
    }
  return EXIT_FAILURE;
}
