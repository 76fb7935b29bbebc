// SPDX-License-Identifier: BSL-1.0

// Exceptions of another language's making, raised through the unwinder and
// caught by C++ with catch (...), and a reader of the caught stack that stops
// where the runtime's own exceptions end.
#ifndef EH_GLOBALS_TESTS_FOREIGN_EXCEPTION_H
#define EH_GLOBALS_TESTS_FOREIGN_EXCEPTION_H

#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "abi.h"
#include "exception_class.h"

constexpr ExceptionClass kForeignClass = class_named("TESTFRGN");

// A foreign exception. Its unwinder header starts a page whose preceding
// page is inaccessible: whatever reads in front of it, where a C++ header
// would lie, faults. Its cleanup calls on_delete with its id, then unmaps it.
struct ForeignException {
  _Unwind_Exception unwind;
  int id;
  void (*on_delete)(int id);

  static ForeignException *make(int id, void (*on_delete)(int)) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages, page, PROT_NONE) != 0)
      std::abort();
    auto *foreign = new (static_cast<char *>(pages) + page) ForeignException;
    set_class(foreign->unwind, kForeignClass);
    foreign->unwind.exception_cleanup = cleanup;
    foreign->id = id;
    foreign->on_delete = on_delete;
    return foreign;
  }

  // Raises it; a handler must be there to catch it.
  [[noreturn]] void raise() {
    _Unwind_RaiseException(&unwind);
    std::abort();
  }

  // The entry the C++ runtime puts on the caught stack for it.
  __cxxabiv1::__cxa_exception *entry() {
    return reinterpret_cast<__cxxabiv1::__cxa_exception *>(
        reinterpret_cast<char *>(&unwind) -
        offsetof(__cxxabiv1::__cxa_exception, unwindHeader));
  }

 private:
  static void cleanup(_Unwind_Reason_Code, _Unwind_Exception *unwind) {
    auto *foreign = reinterpret_cast<ForeignException *>(unwind);
    foreign->on_delete(foreign->id);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    munmap(reinterpret_cast<char *>(foreign) - page, 2 * page);
  }
};

inline bool is_foreign_entry(__cxxabiv1::__cxa_exception *entry) {
  const ExceptionClass c = class_of(entry->unwindHeader);
  return c != kNativeClass && c != kDependentClass;
}

// The calling thread's caught stack, oldest first. A foreign entry is the
// oldest: nothing of it but its unwinder header is read.
inline std::vector<__cxxabiv1::__cxa_exception *> caught_stack() {
  std::vector<__cxxabiv1::__cxa_exception *> stack;
  for (auto *e = __cxxabiv1::__cxa_get_globals()->caughtExceptions; e;
       e = is_foreign_entry(e) ? nullptr : e->nextException)
    stack.insert(stack.begin(), e);
  return stack;
}

#endif
