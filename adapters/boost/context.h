// SPDX-License-Identifier: BSL-1.0

// Boost.Context's fiber with the exception state of fibers.h kept on every
// entry into a context: eh_globals::boost::fiber is boost::context::fiber,
// the same calls, whose first resume, every later resume, and destruction
// while unfinished (which Boost.Context makes by unwinding the fiber's stack
// inside it) each save the running context's state and load the entered
// one's. Header-only, for a program that uses Boost.Context; the library
// itself needs no Boost.
//
// Each context has its state in a box of its own, which a fiber object
// names; the box of the context running on a thread is that thread's
// current one (the thread's own context has one too). Transfers are
// symmetric, as Boost.Context's are: the context that resumes another hands
// it its own box, on the same thread, with the fiber that Boost.Context
// gives the resumed one for the way back.
#ifndef EH_GLOBALS_ADAPTERS_BOOST_CONTEXT_H
#define EH_GLOBALS_ADAPTERS_BOOST_CONTEXT_H

#include <boost/context/fiber.hpp>
#include <memory>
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
  box *from = current();
  eh_globals_fiber_switch(&from->state, &to->state);
  current() = to;
  handed_over() = from;
}

}  // namespace detail

class fiber {
 public:
  fiber() noexcept = default;

  // A fiber that runs fn(fiber &&resumer) on its first resume, on a stack of
  // Boost.Context's default allocator; fn returns the fiber to go on with.
  template <typename Fn>
  explicit fiber(Fn &&fn)
      : box_(new detail::box),
        raw_([box = box_, fn = std::forward<Fn>(fn)](
                 ::boost::context::fiber &&resumer) mutable {
          fiber next = fn(fiber(std::move(resumer), detail::handed_over()));
          // The context ends: its state, empty unless it ended inside a
          // handler, is released, and the next one is entered.
          detail::box *to = next.box_;
          ::boost::context::fiber raw = std::move(next.raw_);
          next.box_ = nullptr;
          if (to != nullptr) detail::enter(to);
          eh_globals_fiber_release(&box->state);
          delete box;
          return raw;
        }) {}

  fiber(fiber &&other) noexcept
      : box_(std::exchange(other.box_, nullptr)), raw_(std::move(other.raw_)) {}
  fiber &operator=(fiber &&other) noexcept {
    if (this != &other) {
      fiber dropped(std::move(*this));
      box_ = std::exchange(other.box_, nullptr);
      raw_ = std::move(other.raw_);
    }
    return *this;
  }
  fiber(const fiber &) = delete;
  fiber &operator=(const fiber &) = delete;

  // An unfinished fiber is unwound inside its context, by Boost.Context:
  // an entry like a resume. Its handlers end as the unwinding passes them;
  // whatever its state still holds is then released, and the destroying
  // context's own state loaded again.
  ~fiber() {
    if (!raw_) return;
    detail::box *from = detail::current();
    detail::enter(box_);
    ::boost::context::fiber{std::move(raw_)};
    eh_globals_fiber_switch(&box_->state, &from->state);
    detail::current() = from;
    eh_globals_fiber_release(&box_->state);
    delete box_;
  }

  // Enters the fiber; returns, as Boost.Context's does, the fiber of the
  // context that resumed this one in its turn (empty when that one ended).
  fiber resume() && {
    detail::enter(box_);
    box_ = nullptr;
    ::boost::context::fiber back = std::move(raw_).resume();
    return fiber(std::move(back), detail::handed_over());
  }

  // The exception state of the context this fiber resumes, while it does not
  // run; null for an empty fiber.
  const eh_globals_fiber_state *state() const noexcept {
    return box_ != nullptr ? &box_->state : nullptr;
  }

  explicit operator bool() const noexcept { return static_cast<bool>(raw_); }
  bool operator!() const noexcept { return !raw_; }

 private:
  fiber(::boost::context::fiber &&raw, detail::box *box) noexcept
      : box_(raw ? box : nullptr), raw_(std::move(raw)) {}

  detail::box *box_ = nullptr;
  ::boost::context::fiber raw_;
};

}  // namespace boost
}  // namespace eh_globals

#endif
