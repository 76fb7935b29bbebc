// SPDX-License-Identifier: BSL-1.0

#include "after_teardown.h"

#include <cstdio>
#include <cstdlib>

namespace {
// A plain pointer, never deleted, so the check outlives static destruction.
std::function<bool()> *armed_check;

__attribute__((destructor)) void run_armed_check() {
  // Null unless exit_then_check ran; other processes then end with their own status.
  if (armed_check == nullptr) return;
  const bool ok = (*armed_check)();
  std::fputs(ok ? "after teardown: ok\n" : "after teardown: failed\n", stderr);
  std::_Exit(ok ? 0 : 1);
}
}  // namespace

void exit_then_check(std::function<bool()> check) {
  armed_check = new std::function<bool()>(std::move(check));
  std::exit(0);
}
