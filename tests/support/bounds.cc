// SPDX-License-Identifier: BSL-1.0

// Bounds each process of the tests, so that a fault in the module that makes
// a test hang, loop or grow ends that test alone, says which, and leaves no
// process behind. Linked into every program the tests build; the constructor
// runs before any test does. Fork and exec keep the limits it sets; the
// alarm survives exec but not fork, so a forked child (a death test's) sets
// its own as it starts.
//
// - Time: a process ends itself by SIGALRM after EH_GLOBALS_TEST_SECONDS
//   (300 when unset, no bound when 0), printing its command line, which names
//   the test, and whether it is a forked child.
// - Memory: the data limit, which covers the heap, thread stacks and every
//   private writable mapping, allows EH_GLOBALS_TEST_DATA_MIB beyond what the
//   process holds as the constructor runs: relative, because a sanitizer's
//   shadow memory is mapped that way too, terabytes of it, before any code of
//   ours runs. Under a sanitizer, eight times that: it maps shadow and
//   metadata for each new mapping (ThreadSanitizer up to six times the
//   mapping), and AddressSanitizer keeps freed blocks in quarantine.
// - Files: 64 MiB each. A death test's child writes its output to a file
//   that GoogleTest's parent then reads whole and prints.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr rlim_t kDataMib = EH_GLOBALS_TEST_DATA_MIB * 8;
#else
constexpr rlim_t kDataMib = EH_GLOBALS_TEST_DATA_MIB;
#endif

unsigned seconds = 300;
pid_t started_pid;
// Standard error as the process started: a death test's parent sends its
// own to a file while the child runs, which a process ended by the alarm
// never prints.
int report_fd = STDERR_FILENO;
char command[1024];  // the command line, its arguments joined by spaces
std::size_t command_length;

void write_all(const char *text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(report_fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void on_alarm(int) {
  const char *child = getpid() == started_pid ? "" : " (a forked child)";
  char tail[96];
  const int length = std::snprintf(
      tail, sizeof tail, "%s did not end within %u s: ended\n", child, seconds);
  write_all("\nhung: ", 7);
  write_all(command, command_length);
  write_all(tail, static_cast<std::size_t>(length));
  signal(SIGALRM, SIG_DFL);
  raise(SIGALRM);
}

void arm() { alarm(seconds); }

void read_command() {
  FILE *file = std::fopen("/proc/self/cmdline", "r");
  if (file == nullptr) return;
  command_length = std::fread(command, 1, sizeof command - 1, file);
  std::fclose(file);
  for (std::size_t i = 0; i + 1 < command_length; ++i)
    if (command[i] == '\0') command[i] = ' ';
  if (command_length > 0 && command[command_length - 1] == '\0')
    --command_length;
}

// Bytes of data the process has mapped: VmData of /proc/self/status.
rlim_t data_in_use() {
  FILE *file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  char line[256];
  unsigned long kib = 0;
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "VmData: %lu kB", &kib) == 1) break;
  std::fclose(file);
  return static_cast<rlim_t>(kib) << 10;
}

void limit(int resource, rlim_t bytes) {
  rlimit bound{};
  getrlimit(resource, &bound);
  if (bound.rlim_max != RLIM_INFINITY && bytes > bound.rlim_max)
    bytes = bound.rlim_max;
  if (bound.rlim_cur == RLIM_INFINITY || bytes < bound.rlim_cur) {
    bound.rlim_cur = bytes;
    setrlimit(resource, &bound);
  }
}

__attribute__((constructor)) void bound_the_process() {
  if (const char *given = std::getenv("EH_GLOBALS_TEST_SECONDS"))
    seconds = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  limit(RLIMIT_DATA, data_in_use() + (kDataMib << 20));
  limit(RLIMIT_FSIZE, rlim_t{64} << 20);
  if (seconds == 0) return;
  started_pid = getpid();
  const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 100);
  if (fd >= 0) report_fd = fd;
  read_command();
  signal(SIGALRM, on_alarm);
  pthread_atfork(nullptr, nullptr, arm);
  arm();
}

}  // namespace
