// SPDX-License-Identifier: BSL-1.0

// Where musl's thread-specific data differs from glibc's, as the module
// meets it.
#include <limits.h>
#include <pthread.h>

#include <atomic>
#include <csetjmp>

#include "check.h"

namespace {

// musl has no __cxa_thread_atexit_impl: the C++ runtime destroys a thread's
// thread_local objects from a key of its own, which it makes at the first
// such object, after the module's. musl runs the destructors of each round
// in the order of the keys' slots, so the module releases the leftovers
// first, while the thread_local objects still live (glibc destroys them
// before any key destructor).
std::atomic<int> order{0};
std::atomic<int> leftover_released_at{0}, object_destroyed_at{0};

struct Object {
  int touch = 0;
  ~Object() { object_destroyed_at = ++order; }
};
thread_local Object object;

struct Leftover {
  ~Leftover() { leftover_released_at = ++order; }
};

void *leave_caught(void *) {
  ++object.touch;
  std::jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw Leftover{};
    } catch (Leftover &) {
      std::longjmp(out, 1);
    }
  }
  return nullptr;
}

void leftovers_are_released_before_the_thread_local_objects() {
  check::in_new_thread(leave_caught);
  EXPECT(leftover_released_at == 1);
  EXPECT(object_destroyed_at == 2);
}

// 128 keys in all: the module holds one, and the program may make the rest
// (the first case: the C++ runtime's key for thread_local objects is not
// made yet).
void the_program_has_every_key_but_the_modules() {
  static_assert(PTHREAD_KEYS_MAX == 128, "musl's key limit");
  __cxxabiv1::__cxa_get_globals();
  pthread_key_t keys[PTHREAD_KEYS_MAX];
  int made = 0;
  while (made < PTHREAD_KEYS_MAX &&
         pthread_key_create(&keys[made], nullptr) == 0)
    ++made;
  EXPECT(made == PTHREAD_KEYS_MAX - 1);
  for (int i = 0; i < made; ++i) pthread_key_delete(keys[i]);
}

const check::Case cases[] = {
    {"the_program_has_every_key_but_the_modules",
     the_program_has_every_key_but_the_modules},
    {"leftovers_are_released_before_the_thread_local_objects",
     leftovers_are_released_before_the_thread_local_objects},
};

}  // namespace

int main(int argc, char **argv) { return check::run(cases, argc, argv); }
