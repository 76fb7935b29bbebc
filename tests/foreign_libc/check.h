// SPDX-License-Identifier: BSL-1.0

// What the tests over a C library of the stand-in C++ toolchain share
// (cmake/foreign-libc.cmake). Only the C++ runtime's support archive links
// there, not the standard library's: no GoogleTest, no std::thread or
// std::string. A program is a table of cases, run in order or by name; each
// prints its name and what failed, or why it skipped, and the program exits
// non-zero when any case failed.
#ifndef EH_GLOBALS_TESTS_FOREIGN_LIBC_CHECK_H
#define EH_GLOBALS_TESTS_FOREIGN_LIBC_CHECK_H

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi.h"
#include "emulator_faults.h"

namespace check {

inline int failures;

inline void failed(const char *file, int line, const char *what) {
  ++failures;
  std::fprintf(stderr, "%s:%d: failed: %s\n", file, line, what);
}

#define EXPECT(condition)             \
  ((condition) ? static_cast<void>(0) \
               : check::failed(__FILE__, __LINE__, #condition))

// Why the running case skipped, or null.
inline const char *skipped;

// Skips the running case where its platform cannot do what it needs: the
// case returns when this is true.
inline bool skip_if_cannot(EmulatorFault fault) {
  skipped = emulator_cannot(fault);
  return skipped != nullptr;
}

struct Case {
  const char *name;
  void (*run)();
};

// Runs the case named by the one argument, or every case without one.
template <std::size_t N>
int run(const Case (&cases)[N], int argc, char **argv) {
  int ran = 0;
  for (const Case &c : cases) {
    if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
    const int before = failures;
    skipped = nullptr;
    c.run();
    if (skipped != nullptr)
      std::printf("%s: skipped: %s\n", c.name, skipped);
    else
      std::printf("%s: %s\n", c.name, failures == before ? "ok" : "FAILED");
    ++ran;
  }
  if (ran == 0) std::fprintf(stderr, "no case named %s\n", argv[1]);
  return ran > 0 && failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The header of a thrown object: the ABI places it right before the object.
template <typename T>
__cxxabiv1::__cxa_exception *header_of(T &thrown) {
  return reinterpret_cast<__cxxabiv1::__cxa_exception *>(&thrown) - 1;
}

// Runs body(argument) on a thread of its own and waits for it to end.
inline void in_new_thread(void *(*body)(void *), void *argument = nullptr) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, body, argument) != 0) std::abort();
  pthread_join(thread, nullptr);
}

}  // namespace check

#endif
