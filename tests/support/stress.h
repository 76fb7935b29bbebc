// SPDX-License-Identifier: BSL-1.0

// A stress test's count, for the GoogleTest tests and the plain programs
// alike: it needs nothing of the C++ standard library.
#ifndef EH_GLOBALS_TESTS_STRESS_H
#define EH_GLOBALS_TESTS_STRESS_H

#include <cstdlib>

// A stress test's count, scaled by EH_GLOBALS_STRESS_PERCENT (100 when unset)
// to what the run can afford, and never below floor.
inline int stress_count(int full, int floor = 1) {
  const char *percent = std::getenv("EH_GLOBALS_STRESS_PERCENT");
  const long scaled = percent ? full * std::atol(percent) / 100 : full;
  return scaled < floor ? floor : static_cast<int>(scaled);
}

#endif
