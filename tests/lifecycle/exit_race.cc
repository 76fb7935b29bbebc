// SPDX-License-Identifier: BSL-1.0

// Exits while another thread keeps starting threads, one after another, that
// throw, catch and look their records up. Prints nothing and exits with 0
// unless a lookup fails it. The argument is how long main waits before it
// returns, in microseconds.
//
// One thread at a time: after the teardown every thread shares the static
// record, which the runtime updates without synchronisation, so threads
// handling exceptions side by side at that moment would corrupt it.
#include <eh_globals/abi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void throw_catch_look_up() {
  for (int i = 0; i < 20; ++i) {
    try {
      throw i;
    } catch (int) {
      if (__cxxabiv1::__cxa_get_globals_fast() == nullptr ||
          __cxxabiv1::__cxa_get_globals() == nullptr) {
        std::fputs("a thread with a record lost it\n", stderr);
        std::abort();
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const long wait_us = argc > 1 ? std::atol(argv[1]) : 0;
  std::thread([] {
    for (;;) std::thread(throw_catch_look_up).join();
  }).detach();
  usleep(wait_us);
  return 0;
}
