// SPDX-License-Identifier: BSL-1.0

// A platform layer that tests script and inspect. It stands in for the C
// library's thread-specific-data entry points, and, through symbols renamed in
// the module's object for these tests, for its malloc, free and
// _Unwind_DeleteException. Unscripted calls go to the real platform.
#ifndef EH_GLOBALS_TESTS_SCRIPTED_PLATFORM_H
#define EH_GLOBALS_TESTS_SCRIPTED_PLATFORM_H

#include <gmock/gmock.h>
#include <unwind.h>

#include <atomic>
#include <cstddef>

#include "libc_thr.h"

// What the module did while it loaded, before any test ran. A program
// scripts the key's creation by defining `load` itself with the
// keycreate_result it wants: constant-initialised, it holds that before the
// module's constructor runs, which comes ahead of the program's own.
struct LoadRecord {
  int keycreate_result = 0;
  int keycreate_calls = 0;
  thread_key_t key = 0;
  void (*destructor)(void *) = nullptr;
};
extern LoadRecord load;

// Calls the module made, scripted or not.
struct CallCounts {
  std::atomic<int> thread_data{0};  // any of the four entry points
  std::atomic<int> keydelete{0};
  std::atomic<int> record_mallocs{0};
  std::atomic<int> record_frees{0};
};
extern CallCounts calls;

// While an instance lives, the module's platform calls go to it; its default
// actions are the real platform's.
class ScriptedPlatform {
 public:
  ScriptedPlatform();
  ~ScriptedPlatform();

  MOCK_METHOD(void *, getspecific, (thread_key_t));
  MOCK_METHOD(int, setspecific, (thread_key_t, const void *));
  MOCK_METHOD(int, keydelete, (thread_key_t));
  MOCK_METHOD(void *, malloc, (std::size_t));
  MOCK_METHOD(void, free, (void *));
  MOCK_METHOD(void, delete_exception, (_Unwind_Exception *));
};

#endif
