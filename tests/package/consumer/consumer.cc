// SPDX-License-Identifier: BSL-1.0

// A program built against the library, installed or taken into its own
// build: the platform C++ runtime's catch must land in the record that
// eh_globals hands this thread.
#include <eh_globals/abi.h>

#include <cstdio>

int main() {
  __cxxabiv1::__cxa_eh_globals *globals = __cxxabiv1::__cxa_get_globals();
  try {
    throw 7;
  } catch (int &caught) {
    const auto *top = globals->caughtExceptions;
    if (top == nullptr || reinterpret_cast<const int *>(top + 1) != &caught) {
      std::puts("consumer: the runtime keeps its exceptions elsewhere");
      return 1;
    }
  }
  std::puts("consumer: the runtime's exceptions run through eh_globals");
  return 0;
}
