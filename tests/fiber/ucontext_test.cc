// SPDX-License-Identifier: BSL-1.0

// The cases of fiber_cases.h under a scheduler written in C over ucontext
// (ucontext_scheduler.c), on every target.
#include <functional>
#include <utility>

#include "fiber_cases.h"
#include "ucontext_scheduler.h"

namespace {

class UcontextFiber {
 public:
  explicit UcontextFiber(std::function<void(UcontextFiber &)> body)
      : body_(std::move(body)) {
    uc_fiber_init(&fiber_, run, this);
  }
  UcontextFiber(const UcontextFiber &) = delete;
  UcontextFiber &operator=(const UcontextFiber &) = delete;
  ~UcontextFiber() { uc_fiber_destroy(&fiber_); }

  void resume() { uc_fiber_resume(&fiber_); }
  void yield() { uc_fiber_yield(&fiber_); }
  bool finished() const { return fiber_.finished != 0; }
  void abandon() { uc_fiber_destroy(&fiber_); }
  const eh_globals_fiber_state &state() const { return fiber_.state; }

 private:
  // No exception may leave the body: nothing above it on the fiber's stack
  // could catch one.
  static void run(void *self) noexcept {
    auto *fiber = static_cast<UcontextFiber *>(self);
    fiber->body_(*fiber);
  }

  std::function<void(UcontextFiber &)> body_;
  uc_fiber fiber_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Ucontext, FiberCases, UcontextFiber);
