// SPDX-License-Identifier: BSL-1.0

// The exception state of fibers (fiber.h), over the lookup: whichever
// definition of __cxa_get_globals the process binds, the C++ runtime's throws
// and catches use the same, so the state moves with the record they use,
// whether the library is shared, archived or preloaded.
#include "fiber.h"

#include <cstddef>
#include <cstring>

#include "abi.h"
#include "release.h"

namespace __cxxabiv1 {

// The state is the record: same size, alignment and members at the same
// offsets, so that a copy of either is a copy of the other.
static_assert(sizeof(eh_globals_fiber_state) == sizeof(__cxa_eh_globals),
              "a context's state is the whole record");
static_assert(alignof(eh_globals_fiber_state) == alignof(__cxa_eh_globals),
              "a context's state is aligned as the record");
static_assert(offsetof(eh_globals_fiber_state, caught_exceptions) ==
                      offsetof(__cxa_eh_globals, caughtExceptions) &&
                  offsetof(eh_globals_fiber_state, uncaught_exceptions) ==
                      offsetof(__cxa_eh_globals, uncaughtExceptions),
              "a context's state is laid out as the record");
#if EH_GLOBALS_EHABI
static_assert(offsetof(eh_globals_fiber_state, propagating_exceptions) ==
                  offsetof(__cxa_eh_globals, propagatingExceptions),
              "a context's state is laid out as the record");
#endif

// P, which points to a state or a record, as aligned as both are: told so,
// a target without unaligned access copies them a word at a time, where it
// would otherwise call memcpy or copy bytes.
template <typename T>
static T *aligned(T *p) {
  return static_cast<T *>(
      __builtin_assume_aligned(p, alignof(__cxa_eh_globals)));
}

// Never inlined: each call must look the record up itself. Inlined into a
// scheduler that a link-time-optimised program links with the archive, the
// lookup's thread-local read could be taken from before the context switch
// that separates two calls, and after a migration the state would go to the
// record of the thread the context left. The lookup is declared without
// const or pure, so that no compiler folds two of them; the copies are of
// the representation, the state and the record being two types over the same
// layout.
// The state to load is read before the record is saved: with one state for
// both, the call is an exchange.
extern "C" __attribute__((noinline)) void eh_globals_fiber_switch(
    eh_globals_fiber_state *save_to, const eh_globals_fiber_state *load_from) {
  __cxa_eh_globals *record = aligned(__cxa_get_globals());
  __cxa_eh_globals loaded;
  std::memcpy(&loaded, aligned(load_from), sizeof loaded);
  std::memcpy(aligned(save_to), record, sizeof *record);
  std::memcpy(record, &loaded, sizeof loaded);
}

// The walk runs on a record copied from the state, for the same reason, and
// the whole state is zeroed after it.
extern "C" void eh_globals_fiber_release(eh_globals_fiber_state *state) {
  __cxa_eh_globals globals;
  std::memcpy(&globals, aligned(state), sizeof globals);
  release_caught_exceptions(&globals);
  std::memset(state, 0, sizeof *state);
}

}  // namespace __cxxabiv1
