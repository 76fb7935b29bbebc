// SPDX-License-Identifier: BSL-1.0

// Boost.Coroutine2 with the exception state of fibers.h kept on every entry
// into a coroutine: eh_globals::boost::coroutine<T>::pull_type and
// push_type are Boost's, the same calls, whose every call that may enter
// the coroutine (the pull_type's construction, each call, the destruction of
// an unfinished one, which Boost unwinds inside it) saves the caller's state
// and loads the coroutine's, and back. The coroutine's body takes Boost's own
// other end, as with Boost alone: its calls return to the caller, which
// makes the exchange. An exception that leaves the body, which Boost
// rethrows in the caller before the caller could load its state again, is
// caught, the caller's state loaded, and then thrown on. Header-only, for a
// program that uses Boost; the library itself needs no Boost.
#ifndef EH_GLOBALS_ADAPTERS_BOOST_COROUTINE2_H
#define EH_GLOBALS_ADAPTERS_BOOST_COROUTINE2_H

#include <boost/coroutine2/coroutine.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "eh_globals/fiber.h"

namespace eh_globals {
namespace boost {

namespace detail {

// Runs enter() with STATE in the thread's record and the caller's kept
// aside; whatever escapes it is thrown on after the caller's state is back.
template <typename Enter>
void entering(eh_globals_fiber_state &state, Enter enter) {
  eh_globals_fiber_state caller;
  eh_globals_fiber_switch(&caller, &state);
  std::exception_ptr escaped;
  try {
    enter();
  } catch (...) {
    escaped = std::current_exception();
  }
  eh_globals_fiber_switch(&state, &caller);
  if (escaped) std::rethrow_exception(escaped);
}

// One end of a coroutine, Boost's RAW, kept with the coroutine's state. An
// unfinished coroutine is unwound inside it as its end is destroyed: an
// entry like a call; whatever its state still holds is then released.
template <typename Raw>
class end {
 public:
  end(end &&) = delete;
  end &operator=(end &&) = delete;
  ~end() {
    entering(state_, [this] { raw_.reset(); });
    eh_globals_fiber_release(&state_);
  }

  explicit operator bool() const noexcept { return raw_ && bool(*raw_); }
  bool operator!() const noexcept { return !bool(*this); }

  // The coroutine's exception state while it does not run.
  const eh_globals_fiber_state &state() const noexcept { return state_; }

 protected:
  template <typename... Arguments>
  explicit end(Arguments &&...arguments) {
    entering(state_,
             [&] { raw_.emplace(std::forward<Arguments>(arguments)...); });
  }
  template <typename... Arguments>
  void call(Arguments &&...arguments) {
    entering(state_, [&] { (*raw_)(std::forward<Arguments>(arguments)...); });
  }
  Raw &raw() { return *raw_; }

 private:
  eh_globals_fiber_state state_{};
  std::optional<Raw> raw_;
};

}  // namespace detail

template <typename T>
struct coroutine {
  using boost_coroutine = ::boost::coroutines2::coroutine<T>;

  // The end that takes values from the coroutine; made, it runs the body
  // until its first value, as Boost's does.
  class pull_type : public detail::end<typename boost_coroutine::pull_type> {
   public:
    template <typename Fn>
    explicit pull_type(Fn &&fn)
        : detail::end<typename boost_coroutine::pull_type>(
              std::forward<Fn>(fn)) {}
    pull_type &operator()() {
      this->call();
      return *this;
    }
    decltype(auto) get() { return this->raw().get(); }
  };

  // The end that gives values to the coroutine; its first call runs the
  // body.
  class push_type : public detail::end<typename boost_coroutine::push_type> {
   public:
    template <typename Fn>
    explicit push_type(Fn &&fn)
        : detail::end<typename boost_coroutine::push_type>(
              std::forward<Fn>(fn)) {}
    template <typename... Value>
    push_type &operator()(Value &&...value) {
      this->call(std::forward<Value>(value)...);
      return *this;
    }
  };
};

}  // namespace boost
}  // namespace eh_globals

#endif
