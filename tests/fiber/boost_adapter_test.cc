// SPDX-License-Identifier: BSL-1.0

// The cases of fiber_cases.h under the adapters for Boost, written as a
// program over Boost is, with no call of the fiber calls of its own:
// eh_globals::boost::fiber and callcc (<eh_globals/boost/context.h>) and
// eh_globals::boost::coroutine (<eh_globals/boost/coroutine2.h>), which
// switch every entry, the first, each resume, and the destruction of a
// context paused unfinished; and an exception that leaves a coroutine's body
// for its caller.
// GCC 12 at -O3 takes Boost.Coroutine2's own control block, and the
// coroutine kept in a std::optional, for used uninitialized: neither is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <eh_globals/boost/context.h>
#include <eh_globals/boost/coroutine2.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "fiber_cases.h"

namespace {

class AdaptedFiber {
 public:
  static constexpr bool asan_follows_abandon = false;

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

// A context that callcc enters on the first resume.
class AdaptedContinuation {
 public:
  static constexpr bool asan_follows_abandon = false;

  explicit AdaptedContinuation(std::function<void(AdaptedContinuation &)> body)
      : body_(std::move(body)) {}
  AdaptedContinuation(const AdaptedContinuation &) = delete;
  AdaptedContinuation &operator=(const AdaptedContinuation &) = delete;
  ~AdaptedContinuation() { abandon(); }

  void resume() {
    if (started_) {
      continuation_ = std::move(continuation_).resume();
      return;
    }
    started_ = true;
    continuation_ =
        eh_globals::boost::callcc([this](eh_globals::boost::continuation &&r) {
          resumer_ = std::move(r);
          body_(*this);
          finished_ = true;
          return std::move(resumer_);
        });
  }
  void yield() { resumer_ = std::move(resumer_).resume(); }
  bool finished() const { return finished_; }
  void abandon() { eh_globals::boost::continuation{std::move(continuation_)}; }
  const eh_globals_fiber_state &state() const {
    static const eh_globals_fiber_state empty{};
    return continuation_.state() != nullptr ? *continuation_.state() : empty;
  }

 private:
  std::function<void(AdaptedContinuation &)> body_;
  bool started_ = false, finished_ = false;
  eh_globals::boost::continuation resumer_;
  eh_globals::boost::continuation continuation_;
};

// A coroutine that the caller runs by its push_type, the body pausing by its
// own end, Boost's pull_type.
class AdaptedCoroutine {
  using coroutine = eh_globals::boost::coroutine<void>;

 public:
  static constexpr bool asan_follows_abandon = false;

  explicit AdaptedCoroutine(std::function<void(AdaptedCoroutine &)> body)
      : body_(std::move(body)),
        coroutine_(std::in_place,
                   [this](coroutine::boost_coroutine::pull_type &caller) {
                     caller_ = &caller;
                     body_(*this);
                     finished_ = true;
                   }) {}
  AdaptedCoroutine(const AdaptedCoroutine &) = delete;
  AdaptedCoroutine &operator=(const AdaptedCoroutine &) = delete;

  void resume() { (*coroutine_)(); }
  void yield() { (*caller_)(); }
  bool finished() const { return finished_; }
  void abandon() { coroutine_.reset(); }
  const eh_globals_fiber_state &state() const {
    static const eh_globals_fiber_state empty{};
    return coroutine_ ? coroutine_->state() : empty;
  }

 private:
  std::function<void(AdaptedCoroutine &)> body_;
  bool finished_ = false;
  coroutine::boost_coroutine::pull_type *caller_ = nullptr;
  std::optional<coroutine::push_type> coroutine_;
};

// A body's exception, which Boost rethrows in the caller, is caught there on
// the caller's own record: the caller's handler and uncaught count are its
// own before, inside and after that catch.
TEST(BoostCoroutineAdapter, ExceptionLeavingTheBodyReachesTheCallersRecord) {
  try {
    throw Ticket(0);
  } catch (const Ticket &) {
    try {
      eh_globals::boost::coroutine<int>::pull_type source(
          [](eh_globals::boost::coroutine<int>::boost_coroutine::push_type
                 &sink) {
            try {
              throw Ticket(2);
            } catch (const Ticket &) {
              sink(1);  // paused inside its own handler
            }
            throw Ticket(3);
          });
      EXPECT_EQ(source.get(), 1);
      EXPECT_EQ(handled_ticket(), 0);
      source();
      ADD_FAILURE() << "the body's exception did not reach the caller";
    } catch (const Ticket &escaped) {
      EXPECT_EQ(escaped.number(), 3);
      EXPECT_EQ(handled_ticket(), 3);
      EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    EXPECT_EQ(handled_ticket(), 0);
    EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{2, 3}));
  }
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{0}));
}

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(BoostContextAdapter, FiberCases, AdaptedFiber);
INSTANTIATE_TYPED_TEST_SUITE_P(BoostCallccAdapter, FiberCases,
                               AdaptedContinuation);
INSTANTIATE_TYPED_TEST_SUITE_P(BoostCoroutineAdapter, FiberCases,
                               AdaptedCoroutine);
