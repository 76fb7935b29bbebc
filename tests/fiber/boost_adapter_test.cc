// SPDX-License-Identifier: BSL-1.0

// The cases of fiber_cases.h under eh_globals::boost::fiber
// (<eh_globals/boost/context.h>), written as a program over
// boost::context::fiber is, with no call of the fiber calls of its own: the
// adapter switches every entry, the first, each resume, and the destruction
// of a fiber paused unfinished.
#include <eh_globals/boost/context.h>

#include <functional>
#include <utility>

#include "fiber_cases.h"

namespace {

class AdaptedFiber {
 public:
  explicit AdaptedFiber(std::function<void(AdaptedFiber &)> body)
      : body_(std::move(body)),
        fiber_([this](eh_globals::boost::fiber &&resumer) {
          resumer_ = std::move(resumer);
          body_(*this);
          finished_ = true;
          return std::move(resumer_);
        }) {}
  AdaptedFiber(const AdaptedFiber &) = delete;
  AdaptedFiber &operator=(const AdaptedFiber &) = delete;
  ~AdaptedFiber() { abandon(); }

  void resume() { fiber_ = std::move(fiber_).resume(); }
  void yield() { resumer_ = std::move(resumer_).resume(); }
  bool finished() const { return finished_; }
  void abandon() { eh_globals::boost::fiber{std::move(fiber_)}; }
  const eh_globals_fiber_state &state() const {
    static const eh_globals_fiber_state empty{};
    return fiber_.state() != nullptr ? *fiber_.state() : empty;
  }

 private:
  std::function<void(AdaptedFiber &)> body_;
  bool finished_ = false;
  eh_globals::boost::fiber resumer_;
  eh_globals::boost::fiber fiber_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(BoostContextAdapter, FiberCases, AdaptedFiber);
