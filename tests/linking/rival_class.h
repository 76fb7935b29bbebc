// SPDX-License-Identifier: BSL-1.0

// Another unit's class of the module's name, as a second copy of the module
// or a runtime embedding its own would bring it: the same name and members,
// other behaviour. Its constructor makes no key and its destructor deletes
// none; each counts its runs.
#ifndef EH_GLOBALS_TESTS_RIVAL_CLASS_H
#define EH_GLOBALS_TESTS_RIVAL_CLASS_H

#include "libc_thr.h"

extern int rival_constructions;
extern int rival_destructions;

namespace __cxxabiv1 {

// Defined inline, as the module's are, and kept out of line at every
// optimisation level, so that the linker sees both units define them.
class __eh_globals_init {
 public:
  thread_key_t key;
  bool key_valid;

  __attribute__((noinline)) __eh_globals_init() : key(0), key_valid(false) {
    ++rival_constructions;
  }
  __attribute__((noinline)) ~__eh_globals_init() { ++rival_destructions; }
};

}  // namespace __cxxabiv1

#endif
