// SPDX-License-Identifier: BSL-1.0

// Per-thread exception-handling globals.
//
// At load the module decides once whether the thread library is present.
// Without it every caller shares fallback_globals. With it, a thread-specific-
// data key gives each thread its own record, made on the thread's first
// __cxa_get_globals and released, with any caught exceptions still on it, when
// the thread ends. At exit or unload the key is deleted and fallback_globals
// serves every caller again. Built with EH_GLOBALS_THREAD_CACHE, each thread
// also keeps its record in thread-local storage, which the lookups read
// before the key.
//
// Built as C++14: there the lookups' throw() is a dynamic exception
// specification, and an exception escaping a call inside them is handed to
// __cxa_call_unexpected. C++17 makes it noexcept, which ends the process
// through std::terminate instead: such a build stops here.
#if __cplusplus > 201402L
#error "compile with -std=c++14 (or gnu++14): C++17 makes throw() noexcept"
#endif
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "abi.h"
#include "release.h"

// Where the thread-specific-data entry points come from: their POSIX
// counterparts (1), on a C library that lacks them, or the C library's own
// (0). The build says which; compiled without a word, the unit binds to the
// counterparts on glibc, which is known to lack the entry points, and
// stops anywhere else rather than make an object that calls a null address.
#ifndef EH_GLOBALS_PLATFORM_LAYER
#ifdef __GLIBC__
#define EH_GLOBALS_PLATFORM_LAYER 1
#else
#error "define EH_GLOBALS_PLATFORM_LAYER (1: no __libc_thr_*, 0: has them)"
#endif
#endif
#include "libc_thr.h"

#if EH_GLOBALS_PLATFORM_LAYER
// The key handle and every other argument pass to the counterpart unchanged:
// the cast compiles only where the counterpart has the entry point's type.
// (A result type and a parameter list cannot take parentheses.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SAME_TYPE(result, entry_point, counterpart, parameters)               \
  static_assert(sizeof(static_cast<result(*) parameters>(&counterpart)) != 0, \
                #entry_point " has the type of " #counterpart);
// NOLINTEND(bugprone-macro-parentheses)
LIBC_THR_ENTRY_POINTS(SAME_TYPE)
#undef SAME_TYPE
#endif

// Weak, so that the module links and loads without the thread library. Only
// pthread_create is tested: a program has it exactly when something in it can
// start a thread, whether the thread functions are a library of their own
// (glibc before 2.34) or part of the C library (musl, glibc since 2.34),
// where a static program takes in only what it references; the four entry
// points are present whenever it is. An archive's object
// (EH_GLOBALS_STRONG_REFERENCES) references the four strongly instead: a
// weak reference takes nothing out of a static C library, and a static
// program that has pthread_create would lack them.
#pragma weak pthread_create
#ifndef EH_GLOBALS_STRONG_REFERENCES
#define WEAK(result, entry_point, counterpart, parameters) \
  extern "C" __attribute__((weak)) result entry_point parameters;
LIBC_THR_ENTRY_POINTS(WEAK)
#undef WEAK
#endif

namespace __cxxabiv1 {

static_assert(sizeof(unsigned int) == 4, "uncaughtExceptions is 32 bits");
static_assert(sizeof(thread_key_t) == 4, "the key handle is 32 bits");

static void destroy_thread_globals(void *value);
static void close_slow_paths();

// Ends the process if an entry point the module calls is absent from a
// process that has the thread library. Only a weak reference can be null:
// the module bound to the C library's own entry points
// (EH_GLOBALS_PLATFORM_LAYER=0) and loaded where the C library in use lacks
// them, or where it was left out of the link. The first call would jump to
// address 0; the static record instead would have every thread share one
// caught stack without a word. Called once, at load, before any thread can
// use the module: the line goes out through write(2) alone, since nothing of
// the process may be set up yet, and abort ends the process.
__attribute__((cold, noinline)) static void require_entry_points() {
  struct entry_point {
    void (*address)();
    const char *missing;
  };
#define ENTRY_POINT(result, name, counterpart, parameters) \
  {reinterpret_cast<void (*)()>(&(name)),                  \
   "eh_globals: the C library lacks " #name                \
   "; rebuild with -DEH_GLOBALS_PLATFORM_LAYER=1\n"},
  const entry_point entry_points[] = {LIBC_THR_ENTRY_POINTS(ENTRY_POINT)};
#undef ENTRY_POINT
  for (const entry_point &entry : entry_points) {
    if (entry.address != nullptr) continue;
    // Nothing is left to do if the write fails.
    const ssize_t written =
        write(STDERR_FILENO, entry.missing, std::strlen(entry.missing));
    static_cast<void>(written);
    std::abort();
  }
}

// The class and its one instance have internal linkage, its inline
// constructor and destructor included: another unit's class of the same name
// (a second copy of the module, or a runtime's own) can neither replace them
// nor be replaced by them, at link time or in a link-time-optimised build.
namespace {

// Owns the thread key. key_holder is the one instance.
//
// key_valid is written only by the constructor, which runs before any thread
// can reach the lookups (static initialisation, or dlopen under the loader's
// lock), and by the destructor. The lookups read it relaxed: a thread that
// still sees true after the destructor's clear notices the deleted key on its
// slow path (see torn_down and enter_slow_path). The GCC atomic builtins keep
// key_valid a plain bool, and the destructor's clear an access the optimizer
// may not drop as a dead store to an ending object.
//
// Aligned to its own eight bytes: a processor without byte stores (Alpha as
// Debian builds it) writes key_valid by reading, merging and rewriting the
// aligned 8-byte word around it, and that word must hold nothing but this
// object, or the clear at teardown could undo another thread's write to a
// neighbour.
class alignas(8) __eh_globals_init {
 public:
  thread_key_t key;
  bool key_valid;

  __eh_globals_init() {
    __atomic_store_n(&key_valid, false, __ATOMIC_RELAXED);
    const bool threads_active = &pthread_create != nullptr;
    if (threads_active) {
      require_entry_points();
      __atomic_store_n(&key_valid,
                       __libc_thr_keycreate(&key, destroy_thread_globals) == 0,
                       __ATOMIC_RELEASE);
    }
  }

  // Clears key_valid before deleting the key, with a release fence between:
  // whoever observes the deletion then also observes the clear. The key is
  // deleted once no slow path is in flight and none can start.
  ~__eh_globals_init() {
    const bool had_key = __atomic_load_n(&key_valid, __ATOMIC_RELAXED);
    __atomic_store_n(&key_valid, false, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    if (had_key) {
      close_slow_paths();
      __libc_thr_keydelete(key);
    }
  }
};

// Constructed ahead of every constructor of a program that links the archive,
// wherever the program's objects lie on the link line: a thread that such a
// constructor starts and that catches must catch on a record of its own, or
// ending that catch later finds none. 101 is the first priority open to
// programs; the constructor depends on nothing a program sets up. Registered
// first, the teardown also runs after the program's static destructors.
__attribute__((init_priority(101))) __eh_globals_init key_holder;

}  // namespace

static __cxa_eh_globals fallback_globals;

// Whether each thread caches its record in thread-local storage (1) or not
// (0); the build says which, and without a word there is no cache.
#ifndef EH_GLOBALS_THREAD_CACHE
#define EH_GLOBALS_THREAD_CACHE 0
#endif

#if EH_GLOBALS_THREAD_CACHE
// The calling thread's record, or null: set where a record becomes the
// thread's value under the key, cleared where it stops being one, so before
// the record is freed. The key stays the record's owner; the cache only
// spares the steady path its call. Only its own thread reads or writes a
// thread's cache, so it adds no ordering question. The lookups read it only
// once they have seen the flag set, as they read the key: a thread that sees
// the teardown's clear gets fallback_globals without looking at it, and one
// that does not finds the record its thread-specific-data read would have
// given, which the teardown never frees; the teardown's proof stands as it
// is. Initial-exec: the variable lies in the static thread-local block,
// reached from the thread pointer without a call and never allocated on a
// thread's first access, as a dlopened library's general-dynamic one would
// be; the fast lookup must never allocate.
static __thread __cxa_eh_globals *cached_globals
    __attribute__((tls_model("initial-exec")));
#endif

// Makes the calling thread's cache globals: its value under the key, or null.
static inline void cache_thread_globals(__cxa_eh_globals *globals) {
#if EH_GLOBALS_THREAD_CACHE
  cached_globals = globals;
#else
  static_cast<void>(globals);
#endif
}

// The calling thread's cached record, or null.
static inline __cxa_eh_globals *cached_thread_globals() {
#if EH_GLOBALS_THREAD_CACHE
  return cached_globals;
#else
  return nullptr;
#endif
}

// Per-thread records are the steady state: the hint keeps the fallback's
// address off their path.
static inline bool per_thread_records() {
  return __builtin_expect(
      __atomic_load_n(&key_holder.key_valid, __ATOMIC_RELAXED), 1);
}

// Whether the teardown has cleared key_valid. Called by a thread whose
// thread-specific-data read found no value, which is what a key deleted
// under it looks like. The acquire fence pairs with the
// destructor's release fence: having seen the deletion, the thread sees the
// clear. The deletion is the C library's own writes, not an atomic of ours,
// so the pairing rests on what the fences do on the processor: on a weakly
// ordered one such as PowerPC each is an lwsync, which keeps the clear ahead
// of the deletion's stores on the one side, and the read that saw the key
// deleted ahead of the flag's re-load on the other. tests/memory_model holds
// the proof under the PowerPC, ARMv8, ARMv7, RISC-V and MIPS models, and under
// the C11 model for Alpha and PA-RISC, which have none of their own
// (scripts/litmus).
static bool torn_down() {
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return !per_thread_records();
}

// The slow paths' handshake with the teardown. Every thread-specific-data call
// but the lookups' read of the thread's value is made inside a slow path,
// between enter_slow_path() returning true and leave_slow_path(); the teardown
// closes the slow paths before it deletes the key, and goes on once none is
// in flight (close_slow_paths). So no value is ever set under the deleted key.
// That matters where the C library lets a deleted key be used: musl's
// pthread_setspecific stores into a deleted key's slot and succeeds, and the
// next key made takes the slot over, value and all, its destructor then given
// the module's record.
//
// One word: bit 0 set once closed, above it the count of slow paths in
// flight. Entering and closing are read-modify-writes of the word, so one of
// them comes first in its modification order: a path that entered first is
// counted in the word the teardown closes, and the teardown waits for it to
// leave; a path that enters later sees the word closed and makes no call.
// Entering is an acquire and leaving a release, which keep the path's call
// between them; the teardown's acquire load that finds no path in flight
// reads the last leave or a read-modify-write after it, each of which
// continues the release sequence of the ones before, so every path's call
// happens before the deletion. tests/memory_model holds the proof under the
// C11 model (scripts/litmus).
static unsigned int slow_paths;
constexpr unsigned int slow_paths_closed = 1;
constexpr unsigned int one_slow_path = 2;

__attribute__((noinline)) static void leave_slow_path() {
  __atomic_fetch_sub(&slow_paths, one_slow_path, __ATOMIC_RELEASE);
}

// Whether the calling thread may make its call: not once the teardown has
// closed the slow paths.
__attribute__((noinline)) static bool enter_slow_path() {
  if ((__atomic_fetch_add(&slow_paths, one_slow_path, __ATOMIC_ACQUIRE) &
       slow_paths_closed) == 0)
    return true;
  leave_slow_path();
  return false;
}

// Called by the teardown alone, once. A slow path in flight is one call of
// the C library's, which takes no lock the exiting thread can hold: the wait
// is short.
__attribute__((noinline)) static void close_slow_paths() {
  __atomic_fetch_or(&slow_paths, slow_paths_closed, __ATOMIC_RELAXED);
  while (__atomic_load_n(&slow_paths, __ATOMIC_ACQUIRE) != slow_paths_closed)
    sched_yield();
}

// Sets the calling thread's value under the key inside a slow path: whether
// it is set. Once the teardown has closed the slow paths, it is not.
static bool set_thread_value(void *value) {
  if (!enter_slow_path()) return false;
  const bool set = __libc_thr_setspecific(key_holder.key, value) == 0;
  leave_slow_path();
  return set;
}

// The calling thread's first record. A teardown racing this call gives the
// thread fallback_globals instead of ending the process, and the block back.
__attribute__((cold, noinline)) static __cxa_eh_globals *new_thread_globals() {
  auto *globals =
      static_cast<__cxa_eh_globals *>(std::malloc(sizeof(__cxa_eh_globals)));
  // The record comes from malloc itself, which a program's allocator or fault
  // injector replaces: the empty asm, which for all the compiler knows reads
  // and writes the block, stands between the allocation and the zeroing
  // below, so that no compiler fuses the two into one calloc.
  __asm__("" : : "r"(globals) : "memory");
  if (globals == nullptr) std::terminate();
  // Every member zeroed before it is registered: a lookup from a signal
  // handler that interrupts the registration finds no record or a zeroed one,
  // and under EHABI a third member that is not null is taken for an exception
  // propagating through cleanups.
  *globals = __cxa_eh_globals();
  if (!enter_slow_path()) {
    std::free(globals);
    return &fallback_globals;
  }
  const int refused = __libc_thr_setspecific(key_holder.key, globals);
  leave_slow_path();
  if (refused != 0) std::terminate();
  cache_thread_globals(globals);
  return globals;
}

// The key's destructor: the thread library calls it with an ending thread's
// record, having already cleared the thread's value. The cache follows the
// value, and is null by the time the record is freed.
//
// Destroying an exception runs its object's destructor, which may throw,
// catch or look the record up. While exceptions remain, the record is the
// thread's value again, so such code works on it rather than making a record
// that would outlive the thread library's destructor rounds; each exception
// leaves the stack before it is destroyed, so what the cleanup pushes and
// pops stays consistent, and whatever it leaves caught is destroyed too. Every
// exception, foreign ones included, is released through the unwinder, which
// hands it to its own runtime's cleanup.
static void destroy_thread_globals(void *value) {
  if (value == nullptr) return;
  auto *globals = static_cast<__cxa_eh_globals *>(value);
  if (globals->caughtExceptions != nullptr) {
    const bool reachable = set_thread_value(globals);
    cache_thread_globals(reachable ? globals : nullptr);
    release_caught_exceptions(globals);
    if (reachable) set_thread_value(nullptr);
  }
  cache_thread_globals(nullptr);
  std::free(globals);
}

extern "C" __cxa_eh_globals *__cxa_get_globals() throw() {
  if (!per_thread_records()) return &fallback_globals;
  __cxa_eh_globals *cached = cached_thread_globals();
  if (__builtin_expect(cached != nullptr, 1)) return cached;
  void *value = __libc_thr_getspecific(key_holder.key);
  if (__builtin_expect(value != nullptr, 1))
    return static_cast<__cxa_eh_globals *>(value);
  return new_thread_globals();
}

// What the fast lookup gives a thread that found no value.
__attribute__((cold, noinline)) static __cxa_eh_globals *no_thread_globals() {
  return torn_down() ? &fallback_globals : nullptr;
}

extern "C" __cxa_eh_globals *__cxa_get_globals_fast() throw() {
  if (!per_thread_records()) return &fallback_globals;
  __cxa_eh_globals *cached = cached_thread_globals();
  if (__builtin_expect(cached != nullptr, 1)) return cached;
  void *value = __libc_thr_getspecific(key_holder.key);
  if (__builtin_expect(value != nullptr, 1))
    return static_cast<__cxa_eh_globals *>(value);
  return no_thread_globals();
}

}  // namespace __cxxabiv1
