// SPDX-License-Identifier: BSL-1.0

// C code built without unwind tables, as most C is: a forced unwind (thread
// exit, cancellation) cannot pass its frame.
#include "no_unwind_tables.h"

void call_without_unwind_tables(void (*fn)(void)) {
  fn();
  __asm__ volatile("" ::: "memory");  // keeps the frame: no tail call
}
