// SPDX-License-Identifier: BSL-1.0

#include "scripted_platform.h"

#include <pthread.h>

#include <cstdlib>

// Stands between the module and the C library: an entry point looks for a live scripted instance
// and hands it the call, or else calls the real function. Key creation is answered from `load`
// instead, whose weak definition here gives way to one a test program supplies.
__attribute__((weak)) LoadRecord load;
CallCounts calls;

namespace {
// Holds one instance at a time, and destroying any instance empties it, so lifetimes must not
// overlap.
std::atomic<ScriptedPlatform *> script{nullptr};

ScriptedPlatform *scripted() { return script.load(std::memory_order_acquire); }
}  // namespace

ScriptedPlatform::ScriptedPlatform() {
  using ::testing::_;
  using ::testing::Invoke;
  ON_CALL(*this, getspecific(_)).WillByDefault(Invoke(pthread_getspecific));
  ON_CALL(*this, setspecific(_, _)).WillByDefault(Invoke(pthread_setspecific));
  ON_CALL(*this, keydelete(_)).WillByDefault(Invoke(pthread_key_delete));
  ON_CALL(*this, malloc(_)).WillByDefault(Invoke(std::malloc));
  ON_CALL(*this, free(_)).WillByDefault(Invoke(std::free));
  ON_CALL(*this, delete_exception(_))
      .WillByDefault(Invoke(_Unwind_DeleteException));
  // Published after the defaults are set; the release store pairs with the acquire load in
  // scripted(), so a thread that sees the pointer sees them too.
  script.store(this, std::memory_order_release);
}

ScriptedPlatform::~ScriptedPlatform() {
  // Runs before the mock's members are destroyed, so later calls take the real path; calls already
  // inside the instance must have finished.
  script.store(nullptr, std::memory_order_release);
}

int __libc_thr_keycreate(thread_key_t *key, void (*destructor)(void *)) {
  ++calls.thread_data;
  ++load.keycreate_calls;
  load.destructor = destructor;
  // With EAGAIN, for example, *key and load.key stay untouched, though the call and destructor are
  // already recorded.
  if (load.keycreate_result != 0) return load.keycreate_result;
  const int result = pthread_key_create(key, destructor);
  load.key = *key;
  return result;
}

int __libc_thr_keydelete(thread_key_t key) {
  ++calls.thread_data;
  ++calls.keydelete;
  if (auto *s = scripted()) return s->keydelete(key);
  return pthread_key_delete(key);
}

void *__libc_thr_getspecific(thread_key_t key) {
  ++calls.thread_data;
  if (auto *s = scripted()) return s->getspecific(key);
  return pthread_getspecific(key);
}

int __libc_thr_setspecific(thread_key_t key, const void *value) {
  ++calls.thread_data;
  if (auto *s = scripted()) return s->setspecific(key, value);
  return pthread_setspecific(key, value);
}

// The module's own malloc, free and _Unwind_DeleteException, renamed in its
// object for these tests.
extern "C" void *scripted_malloc(std::size_t size) {
  // Counts attempts, so an allocation scripted to return null counts too.
  ++calls.record_mallocs;
  if (auto *s = scripted()) return s->malloc(size);
  return std::malloc(size);
}

extern "C" void scripted_free(void *block) {
  ++calls.record_frees;
  if (auto *s = scripted()) return s->free(block);
  std::free(block);
}

extern "C" void scripted_delete_exception(_Unwind_Exception *exception) {
  if (auto *s = scripted()) return s->delete_exception(exception);
  _Unwind_DeleteException(exception);
}
