// SPDX-License-Identifier: BSL-1.0

// Exception-handling records of the Itanium C++ ABI shared with the throw,
// catch and rethrow machinery, and the two lookups that hand a thread its
// exception globals.
#ifndef EH_GLOBALS_RUNTIME_ABI_H
#define EH_GLOBALS_RUNTIME_ABI_H

#include <unwind.h>

#include <typeinfo>

// The lookups' empty exception specification. The unit that defines them is
// built in a mode where it is a dynamic one, so that a violation reaches
// __cxa_call_unexpected; from C++17 on the two spellings mean the same, and
// C++20 keeps only the second.
#if __cplusplus > 201703L
#define EH_GLOBALS_NOTHROW noexcept
#else
#define EH_GLOBALS_NOTHROW throw()
#endif

namespace __cxxabiv1 {

// The header that precedes every thrown object. It is laid out and owned by
// the throw machinery; the member order is fixed by the ABI.
struct __cxa_exception {
  std::type_info *exceptionType;
  void (*exceptionDestructor)(void *);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  __cxa_exception *nextException;
  int handlerCount;
  int handlerSwitchValue;
  const char *actionRecord;
  const char *languageSpecificData;
  void *catchTemp;
  void *adjustedPtr;
  _Unwind_Exception unwindHeader;
};

// A thread's exception globals: the top of its stack of caught exceptions,
// linked through nextException, and its count of exceptions thrown and not
// yet caught. Callers read and write both fields directly.
struct __cxa_eh_globals {
  __cxa_exception *caughtExceptions;
  unsigned int uncaughtExceptions;
};

extern "C" {
// The calling thread's record, made on the thread's first call. Never null.
__cxa_eh_globals *__cxa_get_globals() EH_GLOBALS_NOTHROW;
// The calling thread's record, never made: null in a thread that has none
// while per-thread records are in use.
__cxa_eh_globals *__cxa_get_globals_fast() EH_GLOBALS_NOTHROW;
}

}  // namespace __cxxabiv1

#endif
