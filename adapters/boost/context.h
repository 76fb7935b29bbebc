// SPDX-License-Identifier: BSL-1.0

// Boost.Context's fiber and callcc with the exception state of fibers.h kept
// on every entry into a context: eh_globals::boost::fiber is
// boost::context::fiber, and eh_globals::boost::callcc and continuation are
// boost::context::callcc and continuation, the same calls, whose first entry,
// every later resume, and destruction while unfinished (which Boost.Context
// makes by unwinding the context's stack inside it) each save the running
// context's state and load the entered one's. Header-only, for a program that
// uses Boost.Context; the library itself needs no Boost.
//
// Each context has its state in a box of its own, which a fiber object
// names; the box of the context running on a thread is that thread's
// current one (the thread's own context has one too). Transfers are
// symmetric, as Boost.Context's are: the context that resumes another hands
// it its own box, on the same thread, with the fiber that Boost.Context
// gives the resumed one for the way back.
#ifndef EH_GLOBALS_ADAPTERS_BOOST_CONTEXT_H
#define EH_GLOBALS_ADAPTERS_BOOST_CONTEXT_H

#include <boost/context/continuation.hpp>
#include <boost/context/fiber.hpp>
#include <type_traits>
#include <utility>

#include "eh_globals/fiber.h"

namespace eh_globals {
namespace boost {

namespace detail {

// One context's exception state while it does not run.
struct box {
  eh_globals_fiber_state state{};
};

// The box of the context running on the calling thread, and the box a
// context that resumes another hands over to it. Each is reached through a
// volatile function pointer, so that each use finds the variable of the
// thread it runs on: a context may resume on another thread than the one
// it left, and a compiler takes a thread-local address found before a
// switch for the same after it.
struct thread_boxes {
  box own;
  box *running = &own;
  box *handed_over = nullptr;
};
inline thread_boxes *this_threads_boxes() {
  thread_local thread_boxes boxes;
  return &boxes;
}
inline thread_boxes *(*volatile boxes_of_this_thread)() = this_threads_boxes;

inline box *&current() { return boxes_of_this_thread()->running; }
inline box *&handed_over() { return boxes_of_this_thread()->handed_over; }

// Leaves the running context for the one whose box is TO: saves the one,
// loads the other, and hands the box left to the context entered.
inline void enter(box *to) {
  thread_boxes *boxes = boxes_of_this_thread();
  box *from = boxes->running;
  eh_globals_fiber_switch(&from->state, &to->state);
  boxes->running = to;
  boxes->handed_over = from;
}

}  // namespace detail

// A context of Boost.Context as its type RAW (fiber or continuation) names
// it, with its box.
template <typename Raw>
class basic_context {
 public:
  basic_context() noexcept = default;

  // A fiber that runs fn(fiber &&resumer) on its first resume, on a stack of
  // Boost.Context's default allocator; fn returns the fiber to go on with.
  template <typename Fn, typename R = Raw,
            typename = std::enable_if_t<
                std::is_same<R, ::boost::context::fiber>::value &&
                !std::is_same<std::decay_t<Fn>, basic_context>::value>>
  explicit basic_context(Fn &&fn)
      : box_(new detail::box), raw_(body(box_, std::forward<Fn>(fn))) {}

  basic_context(basic_context &&other) noexcept
      : box_(std::exchange(other.box_, nullptr)), raw_(std::move(other.raw_)) {}
  basic_context &operator=(basic_context &&other) noexcept {
    if (this != &other) {
      basic_context dropped(std::move(*this));
      box_ = std::exchange(other.box_, nullptr);
      raw_ = std::move(other.raw_);
    }
    return *this;
  }
  basic_context(const basic_context &) = delete;
  basic_context &operator=(const basic_context &) = delete;

  // An unfinished context is unwound inside itself, by Boost.Context: an
  // entry like a resume. Its handlers end as the unwinding passes them;
  // whatever its state still holds is then released, and the destroying
  // context's own state loaded again.
  ~basic_context() {
    if (!raw_) return;
    detail::box *from = detail::current();
    detail::enter(box_);
    Raw{std::move(raw_)};
    eh_globals_fiber_switch(&box_->state, &from->state);
    detail::current() = from;
    eh_globals_fiber_release(&box_->state);
    delete box_;
  }

  // Enters the context; returns, as Boost.Context's does, the context that
  // resumed this one in its turn (empty when that one ended).
  basic_context resume() && {
    detail::enter(box_);
    box_ = nullptr;
    Raw back = std::move(raw_).resume();
    return basic_context(std::move(back), detail::handed_over());
  }

  // The exception state of the context this one resumes, while it does not
  // run; null for an empty one.
  const eh_globals_fiber_state *state() const noexcept {
    return box_ != nullptr ? &box_->state : nullptr;
  }

  explicit operator bool() const noexcept { return static_cast<bool>(raw_); }
  bool operator!() const noexcept { return !raw_; }

  // callcc's: enters a new context at once, which runs fn(continuation
  // &&resumer).
  template <typename Fn>
  static basic_context call(Fn &&fn) {
    auto *box = new detail::box;
    detail::enter(box);
    Raw back = ::boost::context::callcc(body(box, std::forward<Fn>(fn)));
    return basic_context(std::move(back), detail::handed_over());
  }

 private:
  basic_context(Raw &&raw, detail::box *box) noexcept
      : box_(raw ? box : nullptr), raw_(std::move(raw)) {}

  // What a new context runs: fn with the context of its resumer; then, as
  // it ends, its state, empty unless it ended inside a handler, is released
  // and the context fn returned is entered.
  template <typename Fn>
  static auto body(detail::box *box, Fn &&fn) {
    return [box, fn = std::forward<Fn>(fn)](Raw &&resumer) mutable {
      basic_context next =
          fn(basic_context(std::move(resumer), detail::handed_over()));
      detail::box *to = std::exchange(next.box_, nullptr);
      Raw raw = std::move(next.raw_);
      if (to != nullptr) detail::enter(to);
      eh_globals_fiber_release(&box->state);
      delete box;
      return raw;
    };
  }

  detail::box *box_ = nullptr;
  Raw raw_;
};

using fiber = basic_context<::boost::context::fiber>;
using continuation = basic_context<::boost::context::continuation>;

// boost::context::callcc, its every entry switched.
template <typename Fn>
continuation callcc(Fn &&fn) {
  return continuation::call(std::forward<Fn>(fn));
}

}  // namespace boost
}  // namespace eh_globals

#endif
