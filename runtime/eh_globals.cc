// SPDX-License-Identifier: BSL-1.0

// Per-thread exception-handling globals.
//
// At load the module decides once whether the thread library is present.
// Without it every caller shares fallback_globals. With it, a thread-specific-
// data key gives each thread its own record, made on the thread's first
// __cxa_get_globals and released, with any caught exceptions still on it, when
// the thread ends. At exit or unload the key is deleted and fallback_globals
// serves every caller again; the teardown never waits for another thread.
// docs/design.md holds the reasoning behind each invariant stated here.
//
// Built as C++14: there the lookups' throw() is a dynamic exception
// specification, and an exception escaping a call inside them is handed to
// __cxa_call_unexpected. C++17 makes it noexcept, which ends the process
// through std::terminate instead: such a build stops here.
#if __cplusplus > 201402L
#error "compile with -std=c++14 (or gnu++14): C++17 makes throw() noexcept"
#endif
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "abi.h"
#include "fiber.h"
#include "libc_thr_binding.h"
#include "release.h"

namespace __cxxabiv1 {

static_assert(sizeof(unsigned int) == 4, "uncaughtExceptions is 32 bits");

static void destroy_thread_globals(void *value);

// ---- State

// The class and its one instance have internal linkage, its inline
// constructor and destructor included: another unit's class of the same name
// (a second copy of the module, or a runtime's own) can neither replace them
// nor be replaced by them, at link time or in a link-time-optimised build.
namespace {

// Owns the thread key. key_holder is the one instance.
//
// key_valid is true exactly while the key exists. The constructor writes it
// before any thread can reach the lookups (static initialisation, or dlopen
// under the loader's lock), so relaxed stores suffice there; the destructor
// clears it ahead of a sequentially consistent fence and the key's deletion.
// The GCC atomic builtins keep it a plain bool, and the clear an access the
// optimizer may not drop as a dead store to an ending object.
//
// Aligned to its own eight bytes: a processor without byte stores (Alpha as
// Debian builds it) writes key_valid by rewriting the aligned word around it,
// and that word must hold nothing another thread writes.
class alignas(8) __eh_globals_init {
 public:
  thread_key_t key;
  bool key_valid;

  __eh_globals_init() {
    __atomic_store_n(&key_valid, false, __ATOMIC_RELAXED);
    if (threads_active()) {
      require_entry_points();
      key_maker = process_id();
      __atomic_store_n(&key_valid,
                       __libc_thr_keycreate(&key, destroy_thread_globals) == 0,
                       __ATOMIC_RELAXED);
    }
  }

  // Clears the flag, then deletes the key; the fence between them pairs with
  // the one in teardown_seen. Where the C library's deletion can wait on a
  // lock that fork leaves held by a thread the child does not have, a child
  // that fork made leaves the key alone: that C library never unloads a
  // library, so the child's teardown is its exit, which ends every use of
  // the key anyway.
  ~__eh_globals_init() {
    const bool had_key = __atomic_load_n(&key_valid, __ATOMIC_RELAXED);
    __atomic_store_n(&key_valid, false, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (had_key && (forked_child_deletes_keys || process_id() == key_maker))
      __libc_thr_keydelete(key);
  }

 private:
  static process_token key_maker;  // the process that made the key
};

process_token __eh_globals_init::key_maker;

// Constructed ahead of every constructor of a program that links the archive,
// wherever the program's objects lie on the link line: a thread that such a
// constructor starts and that catches must catch on a record of its own. 101
// is the first priority open to programs. Registered first, the teardown also
// runs after the program's static destructors.
__attribute__((init_priority(101))) __eh_globals_init key_holder;

}  // namespace

static __cxa_eh_globals fallback_globals;

// Built with EH_GLOBALS_THREAD_CACHE, each thread also keeps its value under
// the key in cached_globals, which spares the steady path its call. The cache
// is only ever the thread's value or null, set once the C library has taken
// the value and cleared before the record is freed; only its own thread
// touches it. Initial-exec, so that reaching it never allocates.
#ifndef EH_GLOBALS_THREAD_CACHE
#define EH_GLOBALS_THREAD_CACHE 0
#endif
#if EH_GLOBALS_THREAD_CACHE
static __thread __cxa_eh_globals *cached_globals
    __attribute__((tls_model("initial-exec")));
#endif

static inline void cache_thread_globals(__cxa_eh_globals *globals) {
#if EH_GLOBALS_THREAD_CACHE
  cached_globals = globals;
#else
  static_cast<void>(globals);
#endif
}

static inline __cxa_eh_globals *cached_thread_globals() {
#if EH_GLOBALS_THREAD_CACHE
  return cached_globals;
#else
  return nullptr;
#endif
}

// ---- The flag

// Whether the key exists, as the steady path reads it: relaxed, and hinted
// true so that the fallback's address stays off the per-thread path.
static inline bool key_in_use() {
  return __builtin_expect(
      __atomic_load_n(&key_holder.key_valid, __ATOMIC_RELAXED), 1);
}

// Whether the teardown has begun, as seen after a thread-specific-data call
// of the calling thread that may have raced the key's deletion. The fence
// pairs with the destructor's: a call that saw the key deleted, or whose
// value the deletion did not clear, is followed by a read that sees the flag
// cleared (tests/memory_model, scripts/litmus).
__attribute__((cold, noinline)) static bool teardown_seen() {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return !key_in_use();
}

// Makes globals the calling thread's value under the key: whether it is. Not
// where the C library refuses it, nor where the teardown came meanwhile: the
// value may then lie under the deleted key, or under a key made since in its
// place, and is cleared again. The thread had no value of its own there: it
// would have had to know that key, made after the flag's clear, and so have
// seen the clear before it called.
static bool register_thread_globals(__cxa_eh_globals *globals) {
  bool registered = __libc_thr_setspecific(key_holder.key, globals) == 0;
  if (registered && teardown_seen()) {
    __libc_thr_setspecific(key_holder.key, nullptr);
    registered = false;
  }
  cache_thread_globals(registered ? globals : nullptr);
  return registered;
}

// ---- The lookups

// The calling thread's first record, zeroed before it is registered: a
// lookup from a signal handler that interrupts the registration finds no
// record or a zeroed one, and under EHABI a third member that is not null is
// taken for an exception propagating through cleanups. A teardown racing the
// registration gives the thread fallback_globals.
__attribute__((cold, noinline)) static __cxa_eh_globals *new_thread_globals() {
  auto *globals =
      static_cast<__cxa_eh_globals *>(std::malloc(sizeof(__cxa_eh_globals)));
  // Keeps a compiler from fusing the allocation and the zeroing into a
  // calloc, which a program's allocator or fault injector would not see.
  __asm__("" : : "r"(globals) : "memory");
  if (globals == nullptr) std::terminate();
  *globals = __cxa_eh_globals();
  if (register_thread_globals(globals)) return globals;
  std::free(globals);
  if (teardown_seen()) return &fallback_globals;
  std::terminate();
}

// What the fast lookup gives a thread without a value: null, or
// fallback_globals if the key has gone.
__attribute__((cold, noinline)) static __cxa_eh_globals *no_thread_globals() {
  return teardown_seen() ? &fallback_globals : nullptr;
}

// The one path of both lookups, which differ only on a miss.
__attribute__((always_inline)) static inline __cxa_eh_globals *lookup(
    __cxa_eh_globals *(*miss)()) {
  if (!key_in_use()) return &fallback_globals;
  __cxa_eh_globals *cached = cached_thread_globals();
  if (__builtin_expect(cached != nullptr, 1)) return cached;
  void *value = __libc_thr_getspecific(key_holder.key);
  if (__builtin_expect(value != nullptr, 1))
    return static_cast<__cxa_eh_globals *>(value);
  return miss();
}

extern "C" __cxa_eh_globals *__cxa_get_globals() throw() {
  return lookup(new_thread_globals);
}

extern "C" __cxa_eh_globals *__cxa_get_globals_fast() throw() {
  return lookup(no_thread_globals);
}

// The module's own __cxa_get_globals, under a name that no other definition
// of the lookups has, for the check alone (check.cc). Referencing it, the
// check's archive member takes this unit into a static link with it: where
// the C++ runtime's own lookups were linked first, the two definitions of
// __cxa_get_globals then collide and the link fails, rather than the check
// judging a program whose lookups are not these.
extern "C" __attribute__((alias("__cxa_get_globals"), visibility("hidden")))
__cxa_eh_globals *
eh_globals_module_lookup() throw();

// ---- Thread end

// The key's destructor: the thread library calls it with an ending thread's
// record, having cleared the thread's value.
//
// While leftovers remain, the record is the thread's value again: their
// destructors may throw, catch or look it up, and must work on it rather than
// make a record of their own. Once they are destroyed, the value is cleared
// and the record freed; but if the teardown came meanwhile, the key the value
// lies under may be a key made since, whose value for this thread those
// destructors may have set: the record is then left registered, freed by the
// next destructor round if the key still lives, and kept to the process's
// end if not.
static void destroy_thread_globals(void *value) {
  if (value == nullptr) return;
  auto *globals = static_cast<__cxa_eh_globals *>(value);
  if (globals->caughtExceptions != nullptr) {
    const bool registered =
        !teardown_seen() && register_thread_globals(globals);
    release_caught_exceptions(globals);
    if (registered) {
      if (teardown_seen()) {
        cache_thread_globals(nullptr);
        return;
      }
      __libc_thr_setspecific(key_holder.key, nullptr);
    }
  }
  cache_thread_globals(nullptr);
  std::free(globals);
}

// ---- Fibers (fiber.h)

// The state is the record: same size, alignment and members at the same
// offsets, so that a copy of either is a copy of the other.
static_assert(sizeof(eh_globals_fiber_state) == sizeof(__cxa_eh_globals),
              "a context's state is the whole record");
static_assert(alignof(eh_globals_fiber_state) == alignof(__cxa_eh_globals),
              "a context's state is aligned as the record");
static_assert(offsetof(eh_globals_fiber_state, caught_exceptions) ==
                      offsetof(__cxa_eh_globals, caughtExceptions) &&
                  offsetof(eh_globals_fiber_state, uncaught_exceptions) ==
                      offsetof(__cxa_eh_globals, uncaughtExceptions),
              "a context's state is laid out as the record");
#if EH_GLOBALS_EHABI
static_assert(offsetof(eh_globals_fiber_state, propagating_exceptions) ==
                  offsetof(__cxa_eh_globals, propagatingExceptions),
              "a context's state is laid out as the record");
#endif

// P, which points to a state or a record, as aligned as both are: told so,
// a target without unaligned access copies them a word at a time, where it
// would otherwise call memcpy or copy bytes.
template <typename T>
static T *aligned(T *p) {
  return static_cast<T *>(
      __builtin_assume_aligned(p, alignof(__cxa_eh_globals)));
}

// Copies RECORD into *SAVE_TO and what *LOAD_FROM held into RECORD. The
// copies are of the representation, the state and the record being two
// types over the same layout. The state to load is read before the record is
// saved: with one state for both, the call is an exchange.
static inline void exchange(__cxa_eh_globals *record,
                            eh_globals_fiber_state *save_to,
                            const eh_globals_fiber_state *load_from) {
  __cxa_eh_globals loaded;
  std::memcpy(&loaded, aligned(load_from), sizeof loaded);
  std::memcpy(aligned(save_to), aligned(record), sizeof *record);
  std::memcpy(aligned(record), &loaded, sizeof loaded);
}

// The lookup the process binds, as the loader resolved this unit's reference
// to it: called by name, __cxa_get_globals could be bound to this module's
// own, or inlined, by a compiler that takes its definition here for the only
// one (clang does). Read-only once relocated; volatile, so that no compiler
// calls the initializer directly.
static __cxa_eh_globals *(*const volatile bound_lookup)() throw() =
    __cxa_get_globals;

// The switch on the record that the lookup the process binds gives: this
// module's (its fallback after the teardown, or a record it makes or finds
// under the key) or another definition's.
__attribute__((noinline)) static void exchange_through_lookup(
    eh_globals_fiber_state *save_to, const eh_globals_fiber_state *load_from) {
  exchange(bound_lookup(), save_to, load_from);
}

// Never inlined: each call must look the record up itself. Inlined into a
// scheduler that a link-time-optimised program links with the archive, the
// lookup's thread-local read could be taken from before the context switch
// that separates two calls, and after a migration the state would go to the
// record of the thread the context left.
//
// Where the thread has its record cached, the switch reads the cache
// itself, as the lookup's steady path does, with the same test of the flag
// first: one frame and one GOT pointer for the lookup and the copies, and no
// call. The cache holds a record only where this module's lookups serve the
// thread: only they set it, and nothing calls them where the process binds
// another definition (but the check, which then ends the process). Every
// other case goes through the lookup the process binds, out of line; built
// without the cache, the switch is that call alone, inline.
extern "C" __attribute__((noinline)) void eh_globals_fiber_switch(
    eh_globals_fiber_state *save_to, const eh_globals_fiber_state *load_from) {
  if (EH_GLOBALS_THREAD_CACHE) {
    __cxa_eh_globals *cached = key_in_use() ? cached_thread_globals() : nullptr;
    if (__builtin_expect(cached != nullptr, 1))
      exchange(cached, save_to, load_from);
    else
      exchange_through_lookup(save_to, load_from);
    return;
  }
  exchange(bound_lookup(), save_to, load_from);
}

// The walk runs on a record copied from the state, for the same reason, and
// the whole state is zeroed after it.
extern "C" void eh_globals_fiber_release(eh_globals_fiber_state *state) {
  __cxa_eh_globals globals;
  std::memcpy(&globals, aligned(state), sizeof globals);
  release_caught_exceptions(&globals);
  std::memset(state, 0, sizeof *state);
}

}  // namespace __cxxabiv1
