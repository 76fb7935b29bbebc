// SPDX-License-Identifier: BSL-1.0

// Boost.Fiber with the exception state of fibers.h kept on every switch:
// eh_globals::boost::switching<Algorithm> is the scheduling algorithm
// Algorithm (round_robin, shared_work, work_stealing, or one of the
// program's), which also exchanges the state of the context it leaves for
// that of the one it picks, as it picks it. Boost.Fiber has no hook on its
// switches, but each one follows a pick but the dispatcher's last, to the
// thread's main context as the scheduler ends: the algorithm's destruction,
// which comes then, loads the main context's state. The dispatcher, which
// runs when nothing is ready, never handles an exception: its state is the
// empty one. Taken in by one call:
//
//   boost::fibers::use_scheduling_algorithm<
//       eh_globals::boost::switching<boost::fibers::algo::shared_work>>();
//
// Header-only, for a program that uses Boost.Fiber; the library itself needs
// no Boost.
#ifndef EH_GLOBALS_ADAPTERS_BOOST_FIBER_H
#define EH_GLOBALS_ADAPTERS_BOOST_FIBER_H

#include <boost/fiber/algo/algorithm.hpp>
#include <boost/fiber/context.hpp>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "eh_globals/fiber.h"

namespace eh_globals {
namespace boost {

namespace detail {

inline bool is_dispatcher(::boost::fibers::context *context) {
  return context == nullptr ||
         context->is_context(::boost::fibers::type::dispatcher_context);
}

// Each context's state while it does not run, by its address: a context
// moves between threads, and so between algorithms, under work sharing or
// stealing. A running context's is empty, its state being the record's, and
// so is that of a context that ended, which a new one at the same address
// starts from. The dispatcher's (a null context: nothing ready) is the
// thread's, and empty.
inline eh_globals_fiber_state *entry_of(::boost::fibers::context *context) {
  static std::mutex mutex;
  static std::map<::boost::fibers::context *, eh_globals_fiber_state> states;
  std::lock_guard<std::mutex> lock(mutex);
  return &states[context];  // a std::map's elements never move
}
inline eh_globals_fiber_state *state_of(::boost::fibers::context *context) {
  thread_local eh_globals_fiber_state dispatcher{};
  return is_dispatcher(context) ? &dispatcher : entry_of(context);
}

// On the calling thread: whether the record holds the dispatcher's state,
// and the thread's main context, as the last exchange saw them. By the time
// the algorithm is destroyed the thread has no context left: the main one
// is then known by its address alone.
struct thread_view {
  bool dispatcher_loaded = false;
  ::boost::fibers::context *main = nullptr;
};
inline thread_view &this_thread() {
  thread_local thread_view view;
  return view;
}

// The thread leaves FROM for TO: FROM's state saved, TO's loaded and left
// empty while it runs.
inline void exchange(::boost::fibers::context *from,
                     ::boost::fibers::context *to) {
  eh_globals_fiber_state *loaded = state_of(to);
  eh_globals_fiber_switch(state_of(from), loaded);
  *loaded = eh_globals_fiber_state{};
  thread_view &view = this_thread();
  view.dispatcher_loaded = is_dispatcher(to);
  for (::boost::fibers::context *context : {from, to})
    if (context != nullptr &&
        context->is_context(::boost::fibers::type::main_context))
      view.main = context;
}

}  // namespace detail

template <typename Algorithm>
class switching : public Algorithm {
 public:
  template <typename... Arguments>
  explicit switching(Arguments &&...arguments)
      : Algorithm(std::forward<Arguments>(arguments)...) {}
  switching(const switching &) = delete;
  switching &operator=(const switching &) = delete;

  // The dispatcher's last switch, to the main context, made no pick.
  ~switching() override {
    detail::thread_view &view = detail::this_thread();
    if (!view.dispatcher_loaded || view.main == nullptr) return;
    eh_globals_fiber_state *main = detail::entry_of(view.main);
    eh_globals_fiber_state dispatchers;
    eh_globals_fiber_switch(&dispatchers, main);
    *main = eh_globals_fiber_state{};
    view = detail::thread_view{};
  }

  // Nothing to exchange where the context picked is the one running, the
  // dispatcher included (a null pick, nothing ready, leaves it running).
  ::boost::fibers::context *pick_next() noexcept override {
    ::boost::fibers::context *next = Algorithm::pick_next();
    ::boost::fibers::context *from = ::boost::fibers::context::active();
    if (next != from &&
        !(detail::is_dispatcher(next) && detail::is_dispatcher(from)))
      detail::exchange(from, next);
    return next;
  }
};

}  // namespace boost
}  // namespace eh_globals

#endif
