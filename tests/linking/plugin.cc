// SPDX-License-Identifier: BSL-1.0

// A plugin that carries its own copy of the C++ runtime, linked in
// statically and hidden (-static-libstdc++, --exclude-libs): its throws and
// catches use that copy's lookups, whatever the program that loads it has.
// Its threads end with exceptions still caught, their handlers left by
// longjmp; plugin_destroyed says how many of them were destroyed. The
// program that loads it (plugin_host.cc) runs the same threads of its own.
#include <pthread.h>

#include <atomic>
#include <csetjmp>

namespace {

std::atomic<int> destroyed{0};

struct Counted {
  ~Counted() { ++destroyed; }
};

void *leave_caught(void *) {
  std::jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw Counted();
    } catch (Counted &) {
      std::longjmp(out, 1);
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int plugin_destroyed(int threads) {
  for (int i = 0; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, leave_caught, nullptr) != 0) return -1;
    pthread_join(thread, nullptr);
  }
  return destroyed;
}
