// SPDX-License-Identifier: BSL-1.0

// The teardown at exit or unload against threads inside the module's calls
// of the C library: a fork, a signal handler that exits, a real-time thread
// that exits, and a thread that ends in a handler while the key is deleted.
// Nothing may hang, and nothing may be freed or destroyed twice.
//
// The program defines pthread_setspecific and pthread_key_delete, which the
// module's calls reach (the archive's at link time, the shared library's by
// interposition) and which pass each call on to the C library's: so a test
// holds a thread inside the module's call, or slows the key's deletion, as a
// preempted thread would. Each case runs in a process of its own, which the
// program ends, with every process it started, if the case has not ended
// within its bound.
//
// Built once with the library (the archive or the shared library) and once
// without, to load the shared library by dlopen (EH_GLOBALS_SHARED_LIBRARY).
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "check.h"
#include "stress.h"

namespace {

// ---- The C library's calls, as the module reaches them

// The C library's definition of name, after the program's, found on first
// use: a function-local static would take a guard, which the C++ runtime's
// support archive implements with glibc's symbols alone.
template <typename Function>
Function next_definition(Function &found, const char *name) {
  Function next = __atomic_load_n(&found, __ATOMIC_RELAXED);
  if (next != nullptr) return next;
  next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  if (next == nullptr) {
    std::fprintf(stderr, "no definition of %s after the program's\n", name);
    std::_Exit(2);
  }
  __atomic_store_n(&found, next, __ATOMIC_RELAXED);
  return next;
}

int (*next_setspecific)(pthread_key_t, const void *);
int (*next_keydelete)(pthread_key_t);

// The thread whose call is held, and which of its setspecific calls (from
// 1): set on that thread only.
__thread int held_call;
__thread int calls_made;
sem_t held, go;               // posted by the held call; lets it go on
int hold_for_ms;              // how long a held call waits; 0: until go
int delete_delay_ms;          // how long the key's deletion is delayed
sem_t deleting;               // posted as the deletion begins
bool verdict_after_deletion;  // the deletion ends the process, with:
int destroyed;                // how often the leftover was destroyed

void sleep_ms(int ms) {
  timespec wait{ms / 1000, ms % 1000 * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" int pthread_setspecific(pthread_key_t key, const void *value) {
  auto *next = next_definition(next_setspecific, "pthread_setspecific");
  if (held_call != 0 && ++calls_made == held_call) {
    sem_post(&held);
    if (hold_for_ms != 0)
      sleep_ms(hold_for_ms);
    else
      while (sem_wait(&go) != 0) {
      }
  }
  return next(key, value);
}

// The process a child is forked from, by forked_child_exits. Over a C
// library other than glibc's kind, a child's teardown must leave the key
// alone (a lock of musl's key table may stay held there by a thread the
// child lacks), so a deletion there fails it.
pid_t forking_process;

extern "C" int pthread_key_delete(pthread_key_t key) {
  auto *next = next_definition(next_keydelete, "pthread_key_delete");
#ifndef __GLIBC__
  if (forking_process != 0 && getpid() != forking_process) std::_Exit(9);
#endif
  sem_post(&deleting);
  sleep_ms(delete_delay_ms);
  const int result = next(key);
  if (verdict_after_deletion) std::_Exit(destroyed == 1 ? 0 : 3);
  return result;
}

namespace {

// ---- Processes

// The bound of a case: generous for 3000 forks under an emulator.
constexpr int case_bound_s = 240;

// Waits up to bound_ms for pid to end: its status, or -1 once it is killed
// for not ending.
int wait_bounded(pid_t pid, int bound_ms) {
  for (int waited = 0;; waited += 2) {
    int status;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -2;
    if (waited >= bound_ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    sleep_ms(2);
  }
}

// Runs scene in a process of its own, in a process group of its own, and
// gives its status; -1 where it did not end within the case's bound, when
// the group is killed.
int in_own_process(void (*scene)()) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    scene();
    std::_Exit(0);
  }
  setpgid(pid, pid);
  const int status = wait_bounded(pid, case_bound_s * 1000);
  if (status == -1) kill(-pid, SIGKILL);
  return status;
}

bool exited_with(int status, int code) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// ---- Threads

// Throws obj and leaves the handler by longjmp: the exception stays on the
// thread's caught stack, a leftover for the thread's end.
template <typename T>
void leave_caught(const T &obj) {
  static __thread jmp_buf out;
  if (setjmp(out) == 0) {
    try {
      throw obj;
    } catch (...) {
      longjmp(out, 1);
    }
  }
}

pthread_t start(void *(*body)(void *), void *argument = nullptr) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, body, argument) != 0) std::abort();
  return thread;
}

#ifndef EH_GLOBALS_SHARED_LIBRARY
// Where the marked thread is held: its first lookup's registration, or,
// at its end with a leftover, the release's re-registration or its clear.
enum class Slow { registration, re_registration, clear };
Slow slow;

struct Plain {};

void *enter_slow_path(void *) {
  if (slow == Slow::registration) {
    held_call = 1;
    __cxxabiv1::__cxa_get_globals();
    return nullptr;
  }
  __cxxabiv1::__cxa_get_globals();
  leave_caught(Plain{});
  held_call = slow == Slow::re_registration ? 1 : 2;
  return nullptr;
}

// ---- Fork, a signal handler's exit and a real-time exit, while a thread is
// held inside each of the module's calls

// The bound of one forked child's exit.
constexpr int child_bound_ms = 20000;

// Forks a child that exits at once, through exit and so through the
// teardown (it starts no thread, so qemu-user's fault with a forked child of
// a threaded program that starts one does not arise): whether it ended within
// its bound, with status 0, its teardown having deleted no key.
bool forked_child_exits() {
  forking_process = getpid();
  const pid_t pid = fork();
  if (pid == 0) std::exit(0);
  if (pid < 0) return false;
  const int status = wait_bounded(pid, child_bound_ms);
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child forked while the thread is held exits at once.
void fork_while_held() {
  start(enter_slow_path);
  sem_wait(&held);
  std::_Exit(forked_child_exits() ? 0 : 1);
}

void exit_now(int) { std::exit(0); }

// The held thread takes a signal whose handler exits: the teardown runs on
// the thread that is inside the module's call.
void signal_exit_while_held() {
  signal(SIGUSR1, exit_now);
  const pthread_t thread = start(enter_slow_path);
  sem_wait(&held);
  pthread_kill(thread, SIGUSR1);
  for (;;) pause();
}

// The main thread, real-time and on the held thread's processor, exits while
// the thread waits inside the module's call to go on: a teardown that waited
// for it would never let it run.
void realtime_exit_while_held() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  hold_for_ms = 200;
  start(enter_slow_path);
  sem_wait(&held);
  sched_param fifo{};
  fifo.sched_priority = 1;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
    std::_Exit(77);
  std::exit(0);
}

const Slow slow_calls[] = {Slow::registration, Slow::re_registration,
                           Slow::clear};
const char *const slow_names[] = {"registration", "re-registration", "clear"};

void for_each_slow_call(void (*scene)(), int skip_status) {
  for (int i = 0; i < 3; ++i) {
    slow = slow_calls[i];
    const int status = in_own_process(scene);
    if (exited_with(status, skip_status)) {
      check::skipped = "real-time scheduling is not permitted here";
      return;
    }
    if (!exited_with(status, 0))
      std::fprintf(stderr, "held in the %s: %s (status %d)\n", slow_names[i],
                   status == -1 ? "hung" : "failed", status);
    EXPECT(exited_with(status, 0));
  }
}

void fork_in_each_slow_call() { for_each_slow_call(fork_while_held, -1); }
void signal_exit_in_each_slow_call() {
  for_each_slow_call(signal_exit_while_held, -1);
}
void realtime_exit_in_each_slow_call() {
  for_each_slow_call(realtime_exit_while_held, 77);
}

// Threads that keep starting threads that make their first lookup and end,
// while the main thread forks children that exit at once: two for each
// child, paced by the forks, since qemu-user keeps some memory of every
// thread it ran.
int forks_made, threads_started;
bool forks_over;

void *look_up(void *) {
  __cxxabiv1::__cxa_get_globals();
  return nullptr;
}

void *keep_starting(void *) {
  while (!__atomic_load_n(&forks_over, __ATOMIC_RELAXED)) {
    if (__atomic_load_n(&threads_started, __ATOMIC_RELAXED) >=
        2 * (__atomic_load_n(&forks_made, __ATOMIC_RELAXED) + 1)) {
      sched_yield();
      continue;
    }
    __atomic_add_fetch(&threads_started, 1, __ATOMIC_RELAXED);
    pthread_join(start(look_up), nullptr);
  }
  return nullptr;
}

void fork_stress() {
  // 3000 take four minutes under qemu-ppc: a run under an emulator scales
  // them down.
  const int forks = stress_count(3000, 30);
  const pthread_t starters[] = {start(keep_starting), start(keep_starting)};
  int hung = 0;
  for (int i = 0; i < forks; ++i) {
    hung += !forked_child_exits();
    __atomic_add_fetch(&forks_made, 1, __ATOMIC_RELAXED);
  }
  __atomic_store_n(&forks_over, true, __ATOMIC_RELAXED);
  for (pthread_t starter : starters) pthread_join(starter, nullptr);
  std::printf("forked %d children, %d did not exit\n", forks, hung);
  std::fflush(stdout);
  std::_Exit(hung == 0 ? 0 : 1);
}

void fork_while_threads_start() {
  if (check::skip_if_cannot(EmulatorFault::fork_while_allocating) ||
      check::skip_if_cannot(EmulatorFault::fork_while_translating))
    return;
  const int status = in_own_process(fork_stress);
  if (!exited_with(status, 0)) std::fprintf(stderr, "status %d\n", status);
  EXPECT(exited_with(status, 0));
}

#endif

// ---- A thread that ends with a leftover while the key is deleted

// Destroyed at the thread's end: it lets the teardown begin and waits for it
// to delete the key, which the delayed deletion holds up as a preempted
// exiting thread would. The deletion, once over and well after the thread's
// end, ends the process with the verdict: the leftover destroyed once, and
// nothing used after its free (which would crash, or fail under
// AddressSanitizer, on the way).
sem_t releasing;

struct Leftover {
  bool thrown = false;
  ~Leftover() {
    if (!thrown) return;
    ++destroyed;
    sem_post(&releasing);
    timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 10;
    sem_timedwait(&deleting, &limit);
  }
};

void leave_leftover() {
  Leftover leftover;
  leftover.thrown = true;
  leave_caught(leftover);
  leftover.thrown = false;
}

#ifdef EH_GLOBALS_SHARED_LIBRARY
// The shared library loaded by dlopen, and unloaded by dlclose from the main
// thread while the thread's release is under way. The program's own C++
// runtime catches on its own record; the thread then moves its caught stack
// onto the loaded module's record, whose release destroys it.
void *library;

void *end_with_leftover(void *) {
  using __cxxabiv1::__cxa_eh_globals;
  using Lookup = __cxa_eh_globals *(*)();
  auto loaded = reinterpret_cast<Lookup>(dlsym(library, "__cxa_get_globals"));
  __cxa_eh_globals *record = loaded();
  leave_leftover();
  __cxa_eh_globals *own = __cxxabiv1::__cxa_get_globals();
  record->caughtExceptions = own->caughtExceptions;
  own->caughtExceptions = nullptr;
  return nullptr;
}

void end_the_module() {
  if (dlclose(library) != 0) std::_Exit(4);
  // A C library that never unloads runs no teardown here.
  std::_Exit(EH_GLOBALS_DLCLOSE_UNLOADS ? 5 : 0);
}
#else
void *end_with_leftover(void *) {
  __cxxabiv1::__cxa_get_globals();
  leave_leftover();
  return nullptr;
}

void end_the_module() { std::exit(0); }
#endif

void teardown_while_a_thread_ends_in_a_handler() {
  const int status = in_own_process([] {
#ifdef EH_GLOBALS_SHARED_LIBRARY
    library = dlopen(EH_GLOBALS_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::_Exit(6);
#endif
    delete_delay_ms = 500;
    verdict_after_deletion = true;
    pthread_detach(start(end_with_leftover));
    sem_wait(&releasing);
    end_the_module();
  });
  if (!exited_with(status, 0))
    std::fprintf(stderr, "status %d%s\n", status,
                 exited_with(status, 3) ? ": a leftover destroyed twice" : "");
  EXPECT(exited_with(status, 0));
}

}  // namespace

int main(int argc, char **argv) {
  sem_init(&held, 0, 0);
  sem_init(&go, 0, 0);
  sem_init(&deleting, 0, 0);
  sem_init(&releasing, 0, 0);
  const check::Case cases[] = {
#ifndef EH_GLOBALS_SHARED_LIBRARY
      {"fork_in_each_slow_call", fork_in_each_slow_call},
      {"signal_exit_in_each_slow_call", signal_exit_in_each_slow_call},
      {"realtime_exit_in_each_slow_call", realtime_exit_in_each_slow_call},
      {"fork_while_threads_start", fork_while_threads_start},
#endif
      {"teardown_while_a_thread_ends_in_a_handler",
       teardown_while_a_thread_ends_in_a_handler},
  };
  return check::run(cases, argc, argv);
}
