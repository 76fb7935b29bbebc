// SPDX-License-Identifier: BSL-1.0

// The cases of fiber_cases.h under PCL, the Portable Coroutine Library
// (Debian's libpcl1-dev), glued as README.md's fiber section says: the
// resumer exchanges the states around co_call, the one call that enters a
// coroutine; a coroutine abandoned while paused has its state released.
// Those that move a context to another thread skip: PCL does not.
#include <pcl.h>

#include <functional>
#include <utility>
#include <vector>

#include "fiber_cases.h"

namespace {

class PclFiber {
 public:
  // PCL keeps its current coroutine per thread: a coroutine resumes only on
  // the thread that made it.
  static constexpr bool migrates = false;

  explicit PclFiber(std::function<void(PclFiber &)> body)
      : body_(std::move(body)), stack_(std::size_t{256} * 1024) {
    coroutine_ =
        co_create(run, this, stack_.data(), static_cast<int>(stack_.size()));
  }
  PclFiber(const PclFiber &) = delete;
  PclFiber &operator=(const PclFiber &) = delete;
  ~PclFiber() { abandon(); }

  void resume() {
    eh_globals_fiber_state resumer;
    eh_globals_fiber_switch(&resumer, &state_);
    co_call(coroutine_);
    eh_globals_fiber_switch(&state_, &resumer);
  }
  void yield() { co_resume(); }
  bool finished() const { return finished_; }
  // PCL frees a paused coroutine without running it: its exceptions are in
  // its state alone.
  void abandon() {
    if (coroutine_ == nullptr) return;
    if (!finished_) co_delete(coroutine_);
    coroutine_ = nullptr;
    eh_globals_fiber_release(&state_);
  }
  const eh_globals_fiber_state &state() const { return state_; }

 private:
  // A body's end is its coroutine's: back to the caller, for good.
  static void run(void *self) noexcept {
    auto *fiber = static_cast<PclFiber *>(self);
    fiber->body_(*fiber);
    fiber->finished_ = true;
  }

  std::function<void(PclFiber &)> body_;
  std::vector<char> stack_;
  coroutine_t coroutine_ = nullptr;
  eh_globals_fiber_state state_{};
  bool finished_ = false;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Pcl, FiberCases, PclFiber);
