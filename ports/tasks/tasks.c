// SPDX-License-Identifier: BSL-1.0

// The scheduler of tasks.h and its thread-specific data. One processor, no
// preemption: nothing here runs concurrently with anything else, so nothing
// here locks. The switch itself is the processor's (switch-*.S).
#include "tasks.h"

#include "libc_thr.h"

// POSIX's PTHREAD_DESTRUCTOR_ITERATIONS: the rounds of destructors a task's
// end runs while values remain.
#define DESTRUCTOR_ROUNDS 4

// Saves the calling context's registers on its stack and its stack pointer
// in *save, then resumes the context that STACK was saved from.
void tasks_switch(void **save, void *stack);
// The stack pointer of a context that tasks_switch resumes into
// tasks_entry, on the stack that ends at TOP.
void *tasks_first_frame(void *top);

struct task {
  void *stack;  // the stack pointer saved while the task does not run
  void (*entry)(void *);
  void *argument;
  const void *values[TASKS_KEYS];
  int live;
};

// The startup context is tasks[0], live from the start.
static struct task tasks[TASKS_MAX] = {{.live = 1}};
static int current;

static struct {
  void (*destructor)(void *);
  int used;
} keys[TASKS_KEYS];

// Runs a task's entry, on its own stack, from tasks_entry (switch-*.S),
// which leaves no return address: nothing unwinds past it.
void tasks_begin(void) {
  struct task *task = &tasks[current];
  task->entry(task->argument);
  task_exit();
}

int task_start(void (*entry)(void *), void *argument, void *stack,
               size_t stack_size) {
  for (int i = 1; i < TASKS_MAX; ++i) {
    if (tasks[i].live) continue;
    tasks[i] = (struct task){
        .stack = tasks_first_frame((char *)stack + stack_size),
        .entry = entry,
        .argument = argument,
        .live = 1,
    };
    return 0;
  }
  return -1;
}

// Switches from the calling task to the next live one, saving the caller's
// stack pointer in *save.
static void switch_to_next(void **save) {
  int next = current;
  do next = (next + 1) % TASKS_MAX;
  while (!tasks[next].live);
  current = next;
  tasks_switch(save, tasks[next].stack);
}

void task_yield(void) {
  struct task *task = &tasks[current];
  switch_to_next(&task->stack);
}

void task_exit(void) {
  struct task *task = &tasks[current];
  // Each destructor runs with the task's value, which is cleared first, on
  // the ending task; one may set values again, for another round.
  for (int round = 0, again = 1; again && round < DESTRUCTOR_ROUNDS; ++round) {
    again = 0;
    for (int key = 0; key < TASKS_KEYS; ++key) {
      void *value = (void *)task->values[key];
      if (!keys[key].used || value == NULL || keys[key].destructor == NULL)
        continue;
      task->values[key] = NULL;
      keys[key].destructor(value);
      again = 1;
    }
  }
  task->live = 0;
  void *abandoned;
  switch_to_next(&abandoned);
  __builtin_unreachable();
}

int tasks_alive(void) {
  int alive = 0;
  for (int i = 1; i < TASKS_MAX; ++i) alive += tasks[i].live;
  return alive;
}

// ---- The entry points, under POSIX's contract.

int __libc_thr_keycreate(thread_key_t *key, void (*destructor)(void *)) {
  for (unsigned int k = 0; k < TASKS_KEYS; ++k) {
    if (keys[k].used) continue;
    keys[k].used = 1;
    keys[k].destructor = destructor;
    for (int i = 0; i < TASKS_MAX; ++i) tasks[i].values[k] = NULL;
    *key = k;
    return 0;
  }
  return 11;  // EAGAIN
}

int __libc_thr_keydelete(thread_key_t key) {
  if (key >= TASKS_KEYS || !keys[key].used) return 22;  // EINVAL
  keys[key].used = 0;
  return 0;
}

void *__libc_thr_getspecific(thread_key_t key) {
  if (key >= TASKS_KEYS || !keys[key].used) return NULL;
  return (void *)tasks[current].values[key];
}

int __libc_thr_setspecific(thread_key_t key, const void *value) {
  if (key >= TASKS_KEYS || !keys[key].used) return 22;  // EINVAL
  tasks[current].values[key] = value;
  return 0;
}
