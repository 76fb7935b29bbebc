// SPDX-License-Identifier: BSL-1.0

// The cases of fiber_cases.h under Boost.Context's fiber, the resumer
// exchanging the states around every resume. A fiber destroyed while paused
// is unwound by Boost.Context (its forced_unwind thrown at the point where it
// paused), which is how such a fiber lets go of its exceptions: the exchange
// is made around the destruction as around a resume.
#include <boost/context/fiber.hpp>
#include <functional>
#include <utility>

#include "fiber_cases.h"

namespace {

class ContextFiber {
 public:
  explicit ContextFiber(std::function<void(ContextFiber &)> body)
      : body_(std::move(body)), fiber_([this](boost::context::fiber &&resumer) {
          resumer_ = std::move(resumer);
          body_(*this);
          finished_ = true;
          return std::move(resumer_);
        }) {}
  ContextFiber(const ContextFiber &) = delete;
  ContextFiber &operator=(const ContextFiber &) = delete;
  ~ContextFiber() { abandon(); }

  void resume() {
    exchanging([this] { fiber_ = std::move(fiber_).resume(); });
  }
  void yield() { resumer_ = std::move(resumer_).resume(); }
  bool finished() const { return finished_; }
  void abandon() {
    exchanging([this] { boost::context::fiber{std::move(fiber_)}; });
  }
  const eh_globals_fiber_state &state() const { return state_; }

 private:
  // Runs switch_ with the fiber's state in the thread's record and the
  // resumer's kept aside.
  template <typename Switch>
  void exchanging(Switch switch_) {
    eh_globals_fiber_state resumer_state;
    eh_globals_fiber_switch(&resumer_state, &state_);
    switch_();
    eh_globals_fiber_switch(&state_, &resumer_state);
  }

  std::function<void(ContextFiber &)> body_;
  eh_globals_fiber_state state_{};
  bool finished_ = false;
  boost::context::fiber resumer_;
  boost::context::fiber fiber_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(BoostContext, FiberCases, ContextFiber);
