// SPDX-License-Identifier: BSL-1.0
#include "exit_observer.h"

// Runs a settable hook from a static object's destructor; null skips the call.
void (*exit_observer_hook)() = nullptr;

namespace {
struct CallsTheHook {
  ~CallsTheHook() {
    if (exit_observer_hook != nullptr) exit_observer_hook();
  }
} calls_the_hook;
}  // namespace
