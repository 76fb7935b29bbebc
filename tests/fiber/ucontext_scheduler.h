/* SPDX-License-Identifier: BSL-1.0 */

/* A scheduler's core over ucontext, in C, as one written against
   <eh_globals/fiber.h> would be: a fiber runs when a thread resumes it, until
   it yields or its body returns, and may be resumed next on any thread. Each
   resume exchanges the resumer's exception state with the fiber's. The
   fibers' stacks and switches are told to AddressSanitizer, ThreadSanitizer
   and valgrind, which otherwise take a switch for a stack overflow, a jump
   into unknown memory, or another thread's accesses. */
#ifndef EH_GLOBALS_TESTS_FIBER_UCONTEXT_SCHEDULER_H
#define EH_GLOBALS_TESTS_FIBER_UCONTEXT_SCHEDULER_H

#include <stddef.h>
#include <ucontext.h>

#include "fiber.h"

#ifdef __cplusplus
extern "C" {
#endif

struct uc_fiber {
  ucontext_t context;
  ucontext_t *resumer;          /* while it runs: the context that resumed it */
  eh_globals_fiber_state state; /* while it does not run */
  void (*body)(void *);
  void *argument;
  int finished;
  char *stack;
  size_t stack_size;
  unsigned valgrind_stack;
  void *asan_fake_stack;     /* the fiber's, while it is out */
  const void *resumer_stack; /* the resumer's stack, for ASan */
  size_t resumer_stack_size;
  void *tsan_fiber;   /* the fiber, for ThreadSanitizer */
  void *tsan_resumer; /* the resumer, for ThreadSanitizer */
};

/* Makes a fiber that will run body(argument) on a stack of its own. */
void uc_fiber_init(struct uc_fiber *fiber, void (*body)(void *),
                   void *argument);
/* Runs the fiber on the calling thread until it yields or finishes. */
void uc_fiber_resume(struct uc_fiber *fiber);
/* From inside the running fiber: back to its resumer. */
void uc_fiber_yield(struct uc_fiber *fiber);
/* Frees a fiber's stack, once: a finished one's, or one abandoned while
   paused, whose exception state is then released. */
void uc_fiber_destroy(struct uc_fiber *fiber);

#ifdef __cplusplus
}
#endif

#endif
