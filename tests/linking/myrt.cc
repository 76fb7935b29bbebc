// SPDX-License-Identifier: BSL-1.0

// A stand-in for a C++ runtime's own code in the shared library that carries
// the module: it defines neither lookup and keeps no record of its own, and
// reaches the calling thread's record through the lookups, as the runtime's
// throw and catch would. Exported under the runtime's own symbol version.
#include "abi.h"

extern "C" unsigned myrt_uncaught_exceptions() {
  return __cxxabiv1::__cxa_get_globals()->uncaughtExceptions;
}
