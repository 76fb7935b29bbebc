// SPDX-License-Identifier: BSL-1.0

// uClibc-ng's loader and a dlopen of a library that needs more initial-exec
// thread-local storage than it keeps spare (1664 bytes on x86_64): it ends
// the whole process, with its message and exit status 30, where glibc fails
// the dlopen. On PowerPC it allocates such storage no place at all: the
// library's variables lie over the thread's own, whatever their size, and so
// the shared library is built without its thread cache there (configure's
// probe finds it). The module's shared library loads, and its lookups give
// each thread a record.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "check.h"

using __cxxabiv1::__cxa_eh_globals;

namespace {

#if defined(__powerpc__)
// The program's own storage, which the library's block comes to overlap.
__thread char own[16] __attribute__((tls_model("initial-exec")));

void a_library_beyond_the_spare_lies_over_the_programs_storage() {
  void *library = dlopen(EH_GLOBALS_STATIC_TLS_LIBRARY, RTLD_NOW);
  EXPECT(library != nullptr);
  if (library == nullptr) return;
  auto block =
      reinterpret_cast<char *(*)()>(dlsym(library, "static_tls_block"));
  char *const start = block();
  EXPECT(start < own + sizeof own && own < start + 4096);
}
#else
// Loads the large library in a child, whose end and message the parent
// reads: the loader writes to the child's standard error.
void a_library_beyond_the_spare_ends_the_process() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    void *library = dlopen(EH_GLOBALS_STATIC_TLS_LIBRARY, RTLD_NOW);
    _exit(library == nullptr ? 1 : 0);
  }
  close(pipe_ends[1]);
  char message[512] = {};
  std::size_t length = 0;
  ssize_t got;
  while (length + 1 < sizeof message &&
         (got = read(pipe_ends[0], message + length,
                     sizeof message - 1 - length)) > 0)
    length += static_cast<std::size_t>(got);
  close(pipe_ends[0]);
  int status = -1;
  EXPECT(waitpid(child, &status, 0) == child);
  EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 30);
  EXPECT(std::strstr(message, "cannot allocate memory in static TLS block"));
}
#endif

__cxa_eh_globals *(*full)();

void *look_up(void *slot) {
  *static_cast<__cxa_eh_globals **>(slot) = full();
  return nullptr;
}

void the_modules_library_loads() {
  void *library = dlopen(EH_GLOBALS_SHARED_LIBRARY, RTLD_NOW);
  EXPECT(library != nullptr);
  if (library == nullptr) return;
  full = reinterpret_cast<__cxa_eh_globals *(*)()>(
      dlsym(library, "__cxa_get_globals"));
  EXPECT(full != nullptr);
  if (full == nullptr) return;
  __cxa_eh_globals *const own = full(), *other = nullptr;
  check::in_new_thread(look_up, &other);
  EXPECT(own != nullptr && other != nullptr && other != own);
  EXPECT(full() == own);
}

const check::Case cases[] = {
#if defined(__powerpc__)
    {"a_library_beyond_the_spare_lies_over_the_programs_storage",
     a_library_beyond_the_spare_lies_over_the_programs_storage},
#else
    {"a_library_beyond_the_spare_ends_the_process",
     a_library_beyond_the_spare_ends_the_process},
#endif
    {"the_modules_library_loads", the_modules_library_loads},
};

}  // namespace

int main(int argc, char **argv) { return check::run(cases, argc, argv); }
