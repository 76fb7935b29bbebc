// SPDX-License-Identifier: BSL-1.0

// Small helpers shared by the tests.
#ifndef EH_GLOBALS_TESTS_TEST_SUPPORT_H
#define EH_GLOBALS_TESTS_TEST_SUPPORT_H

#include <malloc.h>

#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "abi.h"
#include "emulator_faults.h"
#include "stress.h"

// Skips the running test, printing why, on a target whose emulator cannot do
// what it needs.
#define SKIP_IF_EMULATOR_CANNOT(fault)                                 \
  do {                                                                 \
    if (const char *why = emulator_cannot(fault)) GTEST_SKIP() << why; \
  } while (false)

// Bytes of heap in use. Exact only with one arena and no per-thread caches,
// the environment EH_GLOBALS_HEAP_TUNABLES names and CTest sets; heap_is_exact
// tells whether it is in place.
inline bool heap_is_exact() {
  const char *tunables = std::getenv("GLIBC_TUNABLES");
  return tunables &&
         std::string("GLIBC_TUNABLES=") + tunables == EH_GLOBALS_HEAP_TUNABLES;
}

inline std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Runs fn on a thread of its own, one that has made no record yet, and waits
// for the thread to end.
template <typename Fn>
void in_new_thread(Fn &&fn) {
  std::thread thread(std::forward<Fn>(fn));
  thread.join();
}

template <typename Make>
void throw_nested_and_leave(int i, int count, const Make &make,
                            std::jmp_buf &out) {
  try {
    throw make(i);
  } catch (...) {
    if (i + 1 == count) std::longjmp(out, 1);
    throw_nested_and_leave(i + 1, count, make, out);
  }
}

// Throws and catches `count` nested exceptions, make(0) first, and leaves
// every handler by longjmp: all of them stay on the calling thread's caught
// stack, as when a thread is left without ending its catches.
template <typename Make>
void leave_caught(int count, const Make &make) {
  std::jmp_buf out;
  if (count > 0 && setjmp(out) == 0)
    throw_nested_and_leave(0, count, make, out);
}

// The header of a thrown object: the ABI places it right before the object.
template <typename T>
__cxxabiv1::__cxa_exception *header_of(T &thrown) {
  return reinterpret_cast<__cxxabiv1::__cxa_exception *>(&thrown) - 1;
}

// A thread that makes its record, then waits until released before it looks
// its records up again. Used to see what a live thread gets after teardown.
class ParkedThread {
 public:
  ParkedThread()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          own_ = __cxxabiv1::__cxa_get_globals();
          ready_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
          after_ = {__cxxabiv1::__cxa_get_globals(),
                    __cxxabiv1::__cxa_get_globals_fast()};
        }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }

  // The thread's own record, made before it parked.
  __cxxabiv1::__cxa_eh_globals *own() const { return own_; }

  // Releases the thread, waits for it to end, and gives what its two lookups
  // returned after the release.
  std::pair<__cxxabiv1::__cxa_eh_globals *, __cxxabiv1::__cxa_eh_globals *>
  release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return after_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool released_ = false;
  __cxxabiv1::__cxa_eh_globals *own_ = nullptr;
  std::pair<__cxxabiv1::__cxa_eh_globals *, __cxxabiv1::__cxa_eh_globals *>
      after_;
  std::thread thread_;
};

#endif
