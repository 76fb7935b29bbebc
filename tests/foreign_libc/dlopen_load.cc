// SPDX-License-Identifier: BSL-1.0

// The shared library loaded by dlopen into a process whose threads run, as a
// runtime's own library that carries the module is: each thread, one started
// before the load among them, gets a record of its own through the loaded
// lookups (compared while the threads live: a freed record's memory may come
// back as the next one's). dlclose leaves the library loaded where the C
// library never unloads one (musl): the lookups keep working, and the
// teardown comes at exit, after which every thread gets the one static
// record. Where it unloads (uClibc-ng, EH_GLOBALS_DLCLOSE_UNLOADS), the
// teardown runs at dlclose and the library is gone.
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>

#include "check.h"

using __cxxabiv1::__cxa_eh_globals;

namespace {

using Lookup = __cxa_eh_globals *(*)();
Lookup full, fast;
sem_t loaded, looked_up, compared;
__cxa_eh_globals *early_record, *records[2];

// Started before the load; looks up once the library is there, and lives on
// until its record is compared.
void *started_early(void *) {
  sem_wait(&loaded);
  EXPECT(fast() == nullptr);
  early_record = full();
  EXPECT(fast() == early_record);
  sem_post(&looked_up);
  sem_wait(&compared);
  return nullptr;
}

void *look_up(void *slot) {
  *static_cast<__cxa_eh_globals **>(slot) = full();
  return nullptr;
}

__attribute__((destructor)) void after_the_teardown() {
  if (full == nullptr) return;
  __cxa_eh_globals *shared = full();
  __cxa_eh_globals *other = nullptr;
  check::in_new_thread(look_up, &other);
  const bool one_static = shared == other && fast() == shared &&
                          shared != records[0] && shared != early_record;
  std::printf("after the teardown: %s\n",
              one_static ? "one static record" : "FAILED");
  std::fflush(stdout);
  if (!one_static || check::failures != 0) _exit(1);
}

}  // namespace

int main() {
  sem_init(&loaded, 0, 0);
  sem_init(&looked_up, 0, 0);
  sem_init(&compared, 0, 0);
  pthread_t early;
  pthread_create(&early, nullptr, started_early, nullptr);
  void *library = dlopen(EH_GLOBALS_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 1;
  }
  full = reinterpret_cast<Lookup>(dlsym(library, "__cxa_get_globals"));
  fast = reinterpret_cast<Lookup>(dlsym(library, "__cxa_get_globals_fast"));
  EXPECT(full != nullptr && fast != nullptr);
  __cxa_eh_globals *const main_record = full();
  sem_post(&loaded);
  sem_wait(&looked_up);
  check::in_new_thread(look_up, &records[0]);
  EXPECT(records[0] != nullptr && records[0] != early_record);
  EXPECT(main_record != records[0] && main_record != early_record);
  EXPECT(full() == main_record);
  sem_post(&compared);
  pthread_join(early, nullptr);

  EXPECT(dlclose(library) == 0);
  const bool unloaded =
      dlopen(EH_GLOBALS_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD) == nullptr;
  EXPECT(unloaded == EH_GLOBALS_DLCLOSE_UNLOADS);
  if (unloaded) {
    full = fast = nullptr;
  } else {
    check::in_new_thread(look_up, &records[1]);
    EXPECT(records[1] != nullptr && records[1] != full());
  }
  std::printf("loaded by dlopen, %s dlclose: %s\n",
              unloaded ? "unloaded by" : "still loaded after",
              check::failures == 0 ? "ok" : "FAILED");
  return check::failures == 0 ? 0 : 1;
}
