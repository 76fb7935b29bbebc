// SPDX-License-Identifier: BSL-1.0

// A program linked -static with the thread library's pthread_cancel, which
// the module tests, and no other use of threads: the thread-specific-data
// functions the module calls must be in it too, and the main thread gets a
// record of its own. A plain program, since a test framework that uses
// thread-specific data itself would bring those functions in.
#include <malloc.h>
#include <pthread.h>

#include <cstdio>

#include "abi.h"

#pragma weak pthread_cancel

int main() {
  if (&pthread_cancel == nullptr) {
    std::puts("pthread_cancel is missing");
    return 1;
  }
  const std::size_t in_use = mallinfo2().uordblks;
  __cxxabiv1::__cxa_eh_globals *own = __cxxabiv1::__cxa_get_globals();
  const bool allocated = mallinfo2().uordblks > in_use;
  bool caught = false;
  try {
    throw 1;
  } catch (int) {
    caught = own->caughtExceptions != nullptr;
  }
  std::printf("record of its own: %s, exception caught on it: %s\n",
              allocated ? "yes" : "no", caught ? "yes" : "no");
  return allocated && caught ? 0 : 1;
}
