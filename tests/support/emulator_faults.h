// SPDX-License-Identifier: BSL-1.0

// What a test may need that the emulator running a cross target's tests, the
// sanitizer a build runs under, or the stand-in C++ toolchain over another C
// library cannot do (their own faults, seen without the library too). Each is
// defined by the build where the target's toolchain file, or the sanitizer's
// setting, lists it; one that strikes only in unoptimised code holds only
// there. The GoogleTest tests skip by SKIP_IF_EMULATOR_CANNOT
// (test_support.h), the plain programs of foreign_libc/ by check::skip.
#ifndef EH_GLOBALS_TESTS_EMULATOR_FAULTS_H
#define EH_GLOBALS_TESTS_EMULATOR_FAULTS_H

enum class EmulatorFault {
  thread_cancel,
  fork_with_threads,
  thread_churn,
  random_flows,
  nested_catch_unoptimized,
  dynamic_pthread_exit,
  fork_while_allocating,
  fork_while_translating
};

inline const char *emulator_cannot(EmulatorFault fault) {
#ifdef EH_GLOBALS_EMULATOR_CANNOT_THREAD_CANCEL
  if (fault == EmulatorFault::thread_cancel)
    return "the emulator or sanitizer fails on thread cancellation, with or "
           "without this library";
#endif
#ifdef EH_GLOBALS_EMULATOR_CANNOT_FORK_WITH_THREADS
  if (fault == EmulatorFault::fork_with_threads)
    return "the emulator fails on fork in a program that has other threads, "
           "with or without this library";
#endif
#ifdef EH_GLOBALS_EMULATOR_CANNOT_THREAD_CHURN
  if (fault == EmulatorFault::thread_churn)
    return "the C library aborts on an unexpected futex error under the "
           "emulator, now and then, in a program that starts and ends "
           "thousands of threads, with or without this library";
#endif
#ifdef EH_GLOBALS_EMULATOR_CANNOT_RANDOM_FLOWS
  if (fault == EmulatorFault::random_flows)
    return "the emulator crashes now and then in the torture test's random "
           "flows across threads, with or without this library";
#endif
#if defined(EH_GLOBALS_EMULATOR_CANNOT_NESTED_CATCH_UNOPTIMIZED) && \
    !defined(__OPTIMIZE__)
  if (fault == EmulatorFault::nested_catch_unoptimized)
    return "in unoptimised code the emulator loses a catch nested in "
           "another's handler, with or without this library";
#endif
#ifdef EH_GLOBALS_EMULATOR_CANNOT_DYNAMIC_PTHREAD_EXIT
  if (fault == EmulatorFault::dynamic_pthread_exit)
    return "linked dynamically, the C library's pthread_exit loads "
           "libgcc_s.so.1 for the forced unwind, which the stand-in C++ "
           "toolchain has not built for it: it aborts, with or without this "
           "library";
#endif
#ifdef EH_GLOBALS_EMULATOR_CANNOT_FORK_WHILE_ALLOCATING
  if (fault == EmulatorFault::fork_while_allocating)
    return "the C library's fork leaves malloc's lock as another thread held "
           "it: a child forked while a thread allocates hangs in exit's free, "
           "with or without this library";
#endif
#ifdef EH_GLOBALS_EMULATOR_CANNOT_FORK_WHILE_TRANSLATING
  if (fault == EmulatorFault::fork_while_translating)
    return "a child forked while other threads run can hang inside the "
           "emulator itself, as it flushes its translated code (glib's "
           "allocator lock, which another thread held at the fork), whatever "
           "the program does";
#endif
  static_cast<void>(fault);
  return nullptr;
}

#endif
