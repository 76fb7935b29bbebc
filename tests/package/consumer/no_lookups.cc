// SPDX-License-Identifier: BSL-1.0
//
// A program linked with the library that never calls the lookups itself, as
// most programs are: only the C++ runtime's throw and catch call them. Its
// threads end with exceptions still caught, their handlers left by longjmp;
// the library destroys such exceptions as a thread ends, the C++ runtime's
// own lookups leave them. Passes only when every one was destroyed, which
// shows that the runtime's calls reached the library.
#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>

namespace {

constexpr int threads = 4;
constexpr int caught_per_thread = 3;
std::atomic<int> destroyed{0};

struct Counted {
  ~Counted() { ++destroyed; }
};

void catch_nested(int depth, std::jmp_buf &out) {
  try {
    throw Counted();
  } catch (Counted &) {
    if (depth + 1 == caught_per_thread) std::longjmp(out, 1);
    catch_nested(depth + 1, out);
  }
}

void *leave_caught(void *) {
  std::jmp_buf out;
  if (setjmp(out) == 0) catch_nested(0, out);
  return nullptr;
}

}  // namespace

int main() {
  pthread_t started[threads];
  for (pthread_t &thread : started)
    if (pthread_create(&thread, nullptr, leave_caught, nullptr) != 0) return 2;
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  std::printf("no lookups: destroyed at thread end: %d of %d\n",
              destroyed.load(), threads * caught_per_thread);
  return destroyed == threads * caught_per_thread ? 0 : 1;
}
