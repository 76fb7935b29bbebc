// SPDX-License-Identifier: BSL-1.0

// The ideal lookup: a thread_local record, with no key, flag or teardown.
#include "abi.h"

namespace __cxxabiv1 {

namespace {
thread_local __cxa_eh_globals ideal_globals;
}

extern "C" __cxa_eh_globals *__cxa_get_globals() noexcept {
  return &ideal_globals;
}

extern "C" __cxa_eh_globals *__cxa_get_globals_fast() noexcept {
  return &ideal_globals;
}

}  // namespace __cxxabiv1
