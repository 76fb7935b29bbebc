/* SPDX-License-Identifier: BSL-1.0 */

#include "ucontext_scheduler.h"

#include <stdlib.h>

/* The tools that must know of the fibers' stacks and switches, where the
   build has them: AddressSanitizer or ThreadSanitizer when it instruments the
   program, valgrind's client requests where its header is there (they do
   nothing outside valgrind). */
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define START_SWITCH(fake_stack, bottom, size) \
  __sanitizer_start_switch_fiber(fake_stack, bottom, size)
#define FINISH_SWITCH(fake_stack, bottom, size) \
  __sanitizer_finish_switch_fiber(fake_stack, bottom, size)
#else
#define START_SWITCH(fake_stack, bottom, size) \
  ((void)(fake_stack), (void)(bottom), (void)(size))
#define FINISH_SWITCH(fake_stack, bottom, size) \
  ((void)(fake_stack), (void)(bottom), (void)(size))
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TSAN_CURRENT() __tsan_get_current_fiber()
#define TSAN_CREATE() __tsan_create_fiber(0)
#define TSAN_SWITCH(to) __tsan_switch_to_fiber(to, 0)
#define TSAN_DESTROY(fiber) __tsan_destroy_fiber(fiber)
#else
#define TSAN_CURRENT() NULL
#define TSAN_CREATE() NULL
#define TSAN_SWITCH(to) ((void)(to))
#define TSAN_DESTROY(fiber) ((void)(fiber))
#endif
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif
#ifndef VALGRIND_STACK_REGISTER
#define VALGRIND_STACK_REGISTER(start, end) 0u
#define VALGRIND_STACK_DEREGISTER(id) ((void)(id))
#endif

enum { stack_size = 256 * 1024 };

/* The fiber whose context is being entered for the first time: makecontext
   passes only ints, and the entry runs at once on the resuming thread. */
static _Thread_local struct uc_fiber *starting;

static void entry(void) {
  struct uc_fiber *fiber = starting;
  FINISH_SWITCH(NULL, &fiber->resumer_stack, &fiber->resumer_stack_size);
  fiber->body(fiber->argument);
  fiber->finished = 1;
  /* A null fake stack: the fiber's own is freed, as it never comes back. */
  START_SWITCH(NULL, fiber->resumer_stack, fiber->resumer_stack_size);
  TSAN_SWITCH(fiber->tsan_resumer);
  setcontext(fiber->resumer);
  abort();
}

void uc_fiber_init(struct uc_fiber *fiber, void (*body)(void *),
                   void *argument) {
  const eh_globals_fiber_state empty = {0};
  fiber->state = empty;
  fiber->body = body;
  fiber->argument = argument;
  fiber->finished = 0;
  fiber->resumer = NULL;
  fiber->asan_fake_stack = NULL;
  fiber->stack_size = stack_size;
  fiber->stack = malloc(stack_size);
  if (fiber->stack == NULL || getcontext(&fiber->context) != 0) abort();
  fiber->valgrind_stack =
      VALGRIND_STACK_REGISTER(fiber->stack, fiber->stack + stack_size);
  fiber->tsan_fiber = TSAN_CREATE();
  fiber->context.uc_stack.ss_sp = fiber->stack;
  fiber->context.uc_stack.ss_size = stack_size;
  fiber->context.uc_link = NULL;
  makecontext(&fiber->context, entry, 0);
}

void uc_fiber_resume(struct uc_fiber *fiber) {
  ucontext_t here;
  eh_globals_fiber_state resumer_state;
  void *fake_stack = NULL;
  fiber->resumer = &here;
  starting = fiber;
  eh_globals_fiber_switch(&resumer_state, &fiber->state);
  fiber->tsan_resumer = TSAN_CURRENT();
  START_SWITCH(&fake_stack, fiber->stack, fiber->stack_size);
  TSAN_SWITCH(fiber->tsan_fiber);
  if (swapcontext(&here, &fiber->context) != 0) abort();
  FINISH_SWITCH(fake_stack, NULL, NULL);
  eh_globals_fiber_switch(&fiber->state, &resumer_state);
}

void uc_fiber_yield(struct uc_fiber *fiber) {
  START_SWITCH(&fiber->asan_fake_stack, fiber->resumer_stack,
               fiber->resumer_stack_size);
  TSAN_SWITCH(fiber->tsan_resumer);
  if (swapcontext(&fiber->context, fiber->resumer) != 0) abort();
  FINISH_SWITCH(fiber->asan_fake_stack, &fiber->resumer_stack,
                &fiber->resumer_stack_size);
}

void uc_fiber_destroy(struct uc_fiber *fiber) {
  if (fiber->stack == NULL) return;
  if (!fiber->finished) eh_globals_fiber_release(&fiber->state);
  VALGRIND_STACK_DEREGISTER(fiber->valgrind_stack);
  TSAN_DESTROY(fiber->tsan_fiber);
  free(fiber->stack);
  fiber->stack = NULL;
}
