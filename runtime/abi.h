// SPDX-License-Identifier: BSL-1.0

// Exception-handling records of the Itanium C++ ABI, or on 32-bit Arm of its
// exception-handling ABI, shared with the throw, catch and rethrow machinery,
// and the two lookups that hand a thread its exception globals.
#ifndef EH_GLOBALS_RUNTIME_ABI_H
#define EH_GLOBALS_RUNTIME_ABI_H

#include <unwind.h>

#include <cstddef>
#include <type_traits>
#include <typeinfo>

#include "ehabi.h"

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

// The header that precedes every thrown object, and a thread's exception
// globals. Both are laid out and owned by the throw, catch and rethrow
// machinery; their member order is fixed by the ABI. The thread's stack of
// caught exceptions starts at caughtExceptions and is linked through
// nextException; uncaughtExceptions counts the exceptions thrown and not yet
// caught. Callers read and write the record's fields directly.
//
// The unwinder's exception class names the runtime that made an exception:
// the C++ runtime's own exceptions carry primary_exception_class, those that
// std::rethrow_exception makes dependent_exception_class. It is eight bytes,
// compared whole. Which of the two ABIs lays them out is EH_GLOBALS_EHABI's
// choice (ehabi.h); the assertions below hold for the chosen layout only, so
// that a compiler whose <unwind.h> disagrees cannot build it.

#if EH_GLOBALS_EHABI
// The Arm exception-handling ABI (EHABI). The unwinder's block,
// _Unwind_Control_Block (which <unwind.h> also names _Unwind_Exception),
// holds the handler's data, which the Itanium header keeps from
// handlerSwitchValue to adjustedPtr; in their place the header links the
// exceptions propagating through cleanups, and the record has a third
// member, their top. The runtime pushes an exception there while a frame it
// leaves runs a cleanup, and pops it as the cleanup ends. The class is eight
// chars, in the block's first eight bytes (GCC's <unwind.h> types it so,
// clang's as a 64-bit integer over the same bytes).
struct __cxa_exception {
  std::type_info *exceptionType;
  void (*exceptionDestructor)(void *);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  __cxa_exception *nextException;
  int handlerCount;
  __cxa_exception *nextPropagatingException;
  int propagationCount;
  _Unwind_Exception unwindHeader;
};

struct __cxa_eh_globals {
  __cxa_exception *caughtExceptions;
  unsigned int uncaughtExceptions;
  __cxa_exception *propagatingExceptions;
};

constexpr char primary_exception_class[8] = {'G', 'N', 'U', 'C',
                                             'C', '+', '+', '\0'};
constexpr char dependent_exception_class[8] = {'G', 'N', 'U', 'C',
                                               'C', '+', '+', '\x01'};

static_assert(sizeof(_Unwind_Exception::exception_class) == 8 &&
                  offsetof(_Unwind_Exception, exception_class) == 0,
              "the EHABI layout: the class is the block's first eight bytes");
static_assert(sizeof(_Unwind_Exception) == 88,
              "the EHABI layout: the unwinder's block is 88 bytes");
static_assert(offsetof(__cxa_exception, nextException) == 16,
              "the EHABI layout");
static_assert(offsetof(__cxa_exception, nextPropagatingException) == 24,
              "the EHABI layout");
static_assert(offsetof(__cxa_exception, propagationCount) == 28,
              "the EHABI layout");
static_assert(offsetof(__cxa_exception, unwindHeader) == 32,
              "the EHABI layout");
static_assert(sizeof(__cxa_exception) == 120, "the EHABI layout");
static_assert(offsetof(__cxa_eh_globals, uncaughtExceptions) == 4,
              "the EHABI layout");
static_assert(offsetof(__cxa_eh_globals, propagatingExceptions) == 8,
              "the EHABI layout");
static_assert(sizeof(__cxa_eh_globals) == 12, "the EHABI layout");
#else
// The Itanium C++ ABI. The class is a 64-bit integer: the vendor "GNUC" in
// its high half, the language "C++" and a last byte in its low one.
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

struct __cxa_eh_globals {
  __cxa_exception *caughtExceptions;
  unsigned int uncaughtExceptions;
};

// The unwinder's block is the class, its cleanup and two words of the
// unwinder's own: 32 bytes at most (the EHABI block is 88).
static_assert(
    std::is_unsigned<decltype(_Unwind_Exception::exception_class)>::value &&
        sizeof(_Unwind_Exception::exception_class) == 8,
    "the Itanium layout: the class is a 64-bit unsigned integer");
static_assert(sizeof(_Unwind_Exception) <= 32,
              "the Itanium layout: the unwinder's block is at most 32 bytes");

constexpr _Unwind_Exception_Class primary_exception_class =
    0x474e5543432b2b00;  // "GNUCC++\0"
constexpr _Unwind_Exception_Class dependent_exception_class =
    0x474e5543432b2b01;  // "GNUCC++\x01"

// On 64-bit and on 32-bit targets. The unwinder's block ends the header,
// after its nine pointers and two ints, at the block's own alignment: 80 on
// 64-bit targets; on 32-bit ones 48 where the block is aligned to 8 or 16, 44
// where the target aligns nothing beyond 2 (m68k) or 4 (SuperH). Its size is
// the unwinder's own.
static_assert(sizeof(void *) == 8 || sizeof(void *) == 4, "the Itanium layout");
static_assert(offsetof(__cxa_exception, nextException) ==
                  (sizeof(void *) == 8 ? 32 : 16),
              "the Itanium layout");
static_assert(offsetof(__cxa_exception, unwindHeader) ==
                  (9 * sizeof(void *) + 2 * sizeof(int) +
                   alignof(_Unwind_Exception) - 1) /
                      alignof(_Unwind_Exception) * alignof(_Unwind_Exception),
              "the Itanium layout");
static_assert(sizeof(__cxa_exception) ==
                  offsetof(__cxa_exception, unwindHeader) +
                      sizeof(_Unwind_Exception),
              "the Itanium layout");
static_assert(offsetof(__cxa_eh_globals, uncaughtExceptions) ==
                  (sizeof(void *) == 8 ? 8 : 4),
              "the Itanium layout");
static_assert(sizeof(__cxa_eh_globals) == (sizeof(void *) == 8 ? 16 : 8),
              "the Itanium layout");
#endif
static_assert(offsetof(__cxa_eh_globals, caughtExceptions) == 0,
              "caughtExceptions comes first");

extern "C" {
// The calling thread's record, made on the thread's first call. Never null.
__cxa_eh_globals *__cxa_get_globals() EH_GLOBALS_NOTHROW;
// The calling thread's record, never made: null in a thread that has none
// while per-thread records are in use.
__cxa_eh_globals *__cxa_get_globals_fast() EH_GLOBALS_NOTHROW;
}

}  // namespace __cxxabiv1

#endif
