// SPDX-License-Identifier: BSL-1.0

// musl lets a deleted key be used: pthread_setspecific on it stores into its
// slot and succeeds, and the next key made takes the slot over. So after the
// exit teardown deletes the module's key, the module must not set a value
// under it, or it writes another key's value.
//
// A thread ends with a leftover exception; the module's release has made the
// record the thread's value again and is destroying the leftover, whose
// destructor waits. Meanwhile main exits: the teardown deletes the key. A
// destructor function, which runs after the teardown, makes keys until one
// takes the deleted key's slot, and lets the leftover's destructor go on,
// which sets the thread's value under that new key. The release then ends:
// it must leave that value alone, so that the new key's destructor gets it
// as the thread ends. The destructor function waits for it and exits 0 only
// if it came.
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "abi.h"

namespace {

sem_t releasing, reused, handed;
pthread_key_t module_key, new_key;
int marker;
void *handed_value;

// The module's key: the slot that holds the calling thread's record.
pthread_key_t module_key_of_this_thread() {
  void *record = __cxxabiv1::__cxa_get_globals();
  for (pthread_key_t key = 0; key < PTHREAD_KEYS_MAX; ++key)
    if (pthread_getspecific(key) == record) return key;
  std::fputs("no slot holds the record\n", stderr);
  std::_Exit(2);
}

struct Leftover {
  ~Leftover() {
    sem_post(&releasing);
    sem_wait(&reused);
    pthread_setspecific(new_key, &marker);
  }
};

void *leave_caught(void *) {
  module_key = module_key_of_this_thread();
  try {
    throw Leftover{};
  } catch (Leftover &) {
    pthread_exit(nullptr);
  }
  return nullptr;
}

void hand(void *value) {
  handed_value = value;
  sem_post(&handed);
}

__attribute__((destructor)) void after_the_teardown() {
  while (pthread_key_create(&new_key, hand) == 0 && new_key != module_key) {
  }
  if (new_key != module_key) {
    std::fputs("no key took the deleted key's slot\n", stderr);
    std::_Exit(2);
  }
  sem_post(&reused);
  timespec limit;
  clock_gettime(CLOCK_REALTIME, &limit);
  limit.tv_sec += 5;
  const bool came = sem_timedwait(&handed, &limit) == 0;
  std::printf("the new key's destructor %s\n", !came ? "never ran"
                                               : handed_value == &marker
                                                   ? "got its value"
                                                   : "got another value");
  std::fflush(stdout);
  _exit(came && handed_value == &marker ? 0 : 1);
}

}  // namespace

int main() {
  sem_init(&releasing, 0, 0);
  sem_init(&reused, 0, 0);
  sem_init(&handed, 0, 0);
  pthread_t thread;
  pthread_create(&thread, nullptr, leave_caught, nullptr);
  pthread_detach(thread);
  sem_wait(&releasing);
  return 0;
}
