// SPDX-License-Identifier: BSL-1.0

// Linked with the library that carries the module beside a global offset
// table past a 16-bit reach (big_got.c), ahead of the C++ runtime: checks
// that it serves, a record per thread and none before a thread's first full
// lookup, and that the library's own globals are reached through their
// entries. Exits 0 when all hold.
#include <pthread.h>
#include <stdio.h>

void *__cxa_get_globals(void);
void *__cxa_get_globals_fast(void);
extern int ga_1000, gb_0999;
int ga_sum(void);
int gb_sum(void);
int local_sum(void);

#define full __cxa_get_globals
#define fast __cxa_get_globals_fast
static void *main_record;
static int served;

static void *in_thread(void *unused) {
  (void)unused;
  served = fast() == NULL && full() != NULL && fast() == full() &&
           full() != main_record;
  return NULL;
}

int main(void) {
  ga_1000 = 1;
  gb_0999 = 2;
  main_record = full();
  pthread_t thread;
  pthread_create(&thread, NULL, in_thread, NULL);
  pthread_join(thread, NULL);
  const int reached = ga_sum() == 1 && gb_sum() == 2 && local_sum() == 0;
  printf("%s; the globals %s\n", served ? "served" : "NOT served",
         reached ? "reached" : "NOT reached");
  return served && reached ? 0 : 1;
}
