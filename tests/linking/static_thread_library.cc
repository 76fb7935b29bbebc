// SPDX-License-Identifier: BSL-1.0

// A program linked -static with the thread library's pthread_create, which
// the module tests, and no other use of threads: the thread-specific-data
// functions the module calls must be in it too, and the main thread gets a
// record of its own: the fast lookup finds none before the first full one,
// where the one static record would be there all along. A plain program,
// since a test framework that uses thread-specific data itself would bring
// those functions in.
#include <pthread.h>

#include <cstdio>

#include "abi.h"

#pragma weak pthread_create

int main() {
  if (&pthread_create == nullptr) {
    std::puts("pthread_create is missing");
    return 1;
  }
  const bool none_yet = __cxxabiv1::__cxa_get_globals_fast() == nullptr;
  __cxxabiv1::__cxa_eh_globals *own = __cxxabiv1::__cxa_get_globals();
  const bool own_record =
      none_yet && __cxxabiv1::__cxa_get_globals_fast() == own;
  bool caught = false;
  try {
    throw 1;
  } catch (int) {
    caught = own->caughtExceptions != nullptr;
  }
  std::printf("record of its own: %s, exception caught on it: %s\n",
              own_record ? "yes" : "no", caught ? "yes" : "no");
  return own_record && caught ? 0 : 1;
}
