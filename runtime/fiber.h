/* SPDX-License-Identifier: BSL-1.0 */

/* The exception state of fibers and stackful coroutines, for C and C++.

   The exception globals are the OS thread's: a context that is switched out
   inside a handler, or while an exception unwinds through a cleanup, would
   leave its caught exceptions and its uncaught count to whatever runs next on
   that thread, and take them away from the thread it runs on later. A
   scheduler keeps each context's state apart by exchanging it on every
   switch:

     eh_globals_fiber_switch(&resumer_state, &fiber->state);
     ...switch to the fiber, which runs until it switches back...
     eh_globals_fiber_switch(&fiber->state, &resumer_state);

   Each call works on the record of the thread it runs on at that moment, so
   a context may be resumed on any thread. A context that will never run
   again has its state released. The calls take no lock and order nothing:
   a state is used by one thread at a time, and the scheduler's own hand-over
   of a context to another thread (its queue's lock) orders the calls that
   save and load its state.

   Other shapes of scheduler, with the same two calls (empty: a zeroed
   state):

   - Hooks apart, one as a context leaves, one as it enters: on the way out
     eh_globals_fiber_switch(&context->state, &empty), which leaves the
     record empty; on the way in eh_globals_fiber_switch(&empty, &state).
     A context's first run and a scheduler's idle context, which get no
     hook on the way in, find the record empty.
   - A context that ends itself inside a handler: its exceptions are on the
     record, not in a state. Before it ends, it moves them out and releases
     them: eh_globals_fiber_switch(&ending, &empty), then
     eh_globals_fiber_release(&ending).
   - A scheduler whose contexts stay on their thread: as that thread ends,
     the states of the contexts still paused on it hold their exceptions out
     of the thread's release; the scheduler releases them, or they leak. */
#ifndef EH_GLOBALS_RUNTIME_FIBER_H
#define EH_GLOBALS_RUNTIME_FIBER_H

#include "ehabi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One context's exception globals while it does not run: the thread's whole
   record, of its size and alignment on every target. Zero-initialised
   (= {0} in C, {} in C++) it is the state of a context that has caught
   nothing. Its members belong to the C++ runtime; a scheduler only stores
   the state and hands it to the calls below. */
typedef struct eh_globals_fiber_state {
  void *caught_exceptions;
  unsigned int uncaught_exceptions;
#if EH_GLOBALS_EHABI
  void *propagating_exceptions; /* the exceptions unwinding through cleanups */
#endif
} eh_globals_fiber_state;

/* Copies the calling thread's whole record into *save_to, and what
   *load_from held into the record: with save_to equal to load_from, an
   exchange of the state and the record. Each call looks the record up anew:
   no compiler may reuse a record found before a switch. */
void eh_globals_fiber_switch(eh_globals_fiber_state *save_to,
                             const eh_globals_fiber_state *load_from);

/* For a context that will never run again: destroys the exceptions its state
   holds caught, newest first, each once, as a thread's end does, and leaves
   the state empty. Their destructors run on the calling context. */
void eh_globals_fiber_release(eh_globals_fiber_state *state);

#ifdef __cplusplus
}
#endif

#endif
