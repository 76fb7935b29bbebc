// SPDX-License-Identifier: BSL-1.0

// The release of a record's caught exceptions, which a thread's end and a
// context's (eh_globals_fiber_release) share. Internal to the module: every
// name has internal linkage.
#ifndef EH_GLOBALS_RUNTIME_RELEASE_H
#define EH_GLOBALS_RUNTIME_RELEASE_H

#include <cstring>

#include "abi.h"

namespace __cxxabiv1 {

// Whether another language's runtime raised the exception. The C++ runtime
// catches such an exception with catch (...) and pushes it as if a header of
// ours preceded its unwinder header; only that unwinder header is its own, so
// nothing else of it may be read, nextException included. The runtime
// catches a foreign exception only on an empty caught stack, so it is always
// the oldest entry: nothing lies below it.
static inline bool is_foreign(const _Unwind_Exception *unwind) {
  const auto &cls = unwind->exception_class;  // eight bytes on either ABI
  return std::memcmp(&cls, &primary_exception_class, sizeof cls) != 0 &&
         std::memcmp(&cls, &dependent_exception_class, sizeof cls) != 0;
}

// Destroys the exceptions on the caught stack of globals, newest first, each
// once, through the unwinder, which hands each to its own runtime's cleanup,
// foreign ones included. Each leaves the stack before it is destroyed: its
// destructor may throw, catch and look up a record, and whatever it leaves
// caught on globals is destroyed too.
static inline void release_caught_exceptions(__cxa_eh_globals *globals) {
  while (__cxa_exception *exception = globals->caughtExceptions) {
    _Unwind_Exception *unwind = &exception->unwindHeader;
    globals->caughtExceptions =
        is_foreign(unwind) ? nullptr : exception->nextException;
    _Unwind_DeleteException(unwind);
  }
}

}  // namespace __cxxabiv1

#endif
