// SPDX-License-Identifier: BSL-1.0

// Boost.Fiber with the exception state of fibers.h kept on every switch:
// eh_globals::boost::switching<Algorithm> is the scheduling algorithm
// Algorithm (round_robin, shared_work, work_stealing, or one of the
// program's, with properties or without), which also exchanges the state of
// the context it leaves for that of the one it enters. Boost.Fiber has no
// hook on its switches, but each one follows a pick, except two: a fiber
// launched with launch::dispatch is entered at once, and its launcher is
// made ready right after, which the algorithm hears of (awakened); and the
// dispatcher's last switch, to the thread's main context as the scheduler
// ends, is followed by the algorithm's destruction, which loads the main
// context's state. The dispatcher, which runs when nothing is ready, never
// handles an exception: its state is the empty one. Taken in by one call:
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
#include <type_traits>
#include <utility>

#include "eh_globals/fiber.h"

namespace eh_globals {
namespace boost {

namespace detail {

using ::boost::fibers::context;

inline bool is_dispatcher(context *c) {
  return c == nullptr ||
         c->is_context(::boost::fibers::type::dispatcher_context);
}
inline bool is_main(context *c) {
  return c != nullptr && c->is_context(::boost::fibers::type::main_context);
}

// On the calling thread: the states of its dispatcher (a null context:
// nothing ready), which never handles an exception and so stays empty, and
// of its main context, which never leaves the thread and outlives every
// other context, the algorithm's destruction included; and the context
// whose state the record holds, the owner, once a switch has named it, and
// whether it is the dispatcher (told as it became the owner: by the
// algorithm's destruction the dispatcher is gone). Until the thread's first
// switch, the owner is its main context, the active one.
struct thread_view {
  eh_globals_fiber_state dispatcher{};
  eh_globals_fiber_state main{};
  context *owner = nullptr;
  bool owner_known = false;
  bool dispatcher_owns = false;
};
inline thread_view &this_thread() {
  thread_local thread_view view;
  return view;
}

// Every other context's state while it does not run, in the context's own
// fiber-specific data under this key: a context moves between threads, and
// so between algorithms, under work sharing or stealing, and its state moves
// with it. Made as the context first leaves; a context that has never left
// has none, and starts from the empty state. Released and freed as its
// context ends, by then empty.
inline const void *state_key() {
  static const char key = 0;
  return &key;
}
struct release_state : ::boost::fibers::detail::fss_cleanup_function {
  void operator()(void *data) override {
    auto *state = static_cast<eh_globals_fiber_state *>(data);
    eh_globals_fiber_release(state);
    delete state;
  }
};
inline const ::boost::fibers::detail::fss_cleanup_function::ptr_t &
state_cleanup() {
  static const ::boost::fibers::detail::fss_cleanup_function::ptr_t cleanup{
      new release_state};
  return cleanup;
}
inline eh_globals_fiber_state *stored_state(context *c) {
  return static_cast<eh_globals_fiber_state *>(c->get_fss_data(state_key()));
}

// The state to save FROM into; SCRATCH for a context that has ended, which
// never runs again: its scheduler has let go of it, and its fiber-specific
// data is gone, by the time it makes its last pick.
inline eh_globals_fiber_state *saved_state_of(context *from,
                                              eh_globals_fiber_state *scratch) {
  if (is_dispatcher(from)) return &this_thread().dispatcher;
  if (is_main(from)) return &this_thread().main;
  if (!from->worker_is_linked()) return scratch;
  eh_globals_fiber_state *state = stored_state(from);
  if (state == nullptr) {
    state = new eh_globals_fiber_state{};
    from->set_fss_data(state_key(), state_cleanup(), state, false);
  }
  return state;
}

// The state to load for TO, which is not running; null for a context that
// has never left.
inline eh_globals_fiber_state *loaded_state_of(context *to) {
  if (is_dispatcher(to)) return &this_thread().dispatcher;
  if (is_main(to)) return &this_thread().main;
  return stored_state(to);
}

// The thread leaves FROM, the owner, for TO: FROM's state saved, TO's
// loaded and left empty while it runs, and TO the owner. Nothing to
// exchange where TO is FROM, the dispatcher included (a null pick, nothing
// ready, leaves it running).
inline void hand_over(context *from, context *to) {
  thread_view &view = this_thread();
  view.owner = to;
  view.owner_known = true;
  view.dispatcher_owns = is_dispatcher(to);
  if (to == from || (is_dispatcher(to) && is_dispatcher(from))) return;
  eh_globals_fiber_state empty{}, ended{};
  eh_globals_fiber_state *loaded = loaded_state_of(to);
  if (loaded == nullptr) loaded = &empty;
  eh_globals_fiber_state *saved = saved_state_of(from, &ended);
  eh_globals_fiber_switch(saved, loaded);
  *loaded = eh_globals_fiber_state{};
  if (saved == &ended) eh_globals_fiber_release(&ended);
}

inline void picked(context *next) {
  thread_view &view = this_thread();
  hand_over(view.owner_known ? view.owner : context::active(), next);
}

// CTX is made ready. If it owns the record, it no longer runs: a fiber
// launched with launch::dispatch was entered from it without a pick, and
// runs on its state. Handed over before the algorithm queues CTX, where
// another thread could take it.
inline void awakening(context *ctx) {
  thread_view &view = this_thread();
  if (view.owner_known ? ctx == view.owner && ctx != nullptr : is_main(ctx))
    hand_over(ctx, context::active());
}

// The properties type of an algorithm with properties; void for one without.
template <typename Properties>
Properties properties_of(
    ::boost::fibers::algo::algorithm_with_properties<Properties> *);
void properties_of(::boost::fibers::algo::algorithm *);
template <typename Algorithm>
using properties_t = decltype(properties_of(static_cast<Algorithm *>(nullptr)));

// Algorithm with its awakened() preceded by awakening(): the one with the
// properties, where the algorithm has them (the other is final there).
template <typename Algorithm, typename Properties = properties_t<Algorithm>>
class awakened_after_hand_over : public Algorithm {
 public:
  using Algorithm::Algorithm;
  void awakened(context *ctx, Properties &properties) noexcept override {
    awakening(ctx);
    Algorithm::awakened(ctx, properties);
  }
};
template <typename Algorithm>
class awakened_after_hand_over<Algorithm, void> : public Algorithm {
 public:
  using Algorithm::Algorithm;
  void awakened(context *ctx) noexcept override {
    awakening(ctx);
    Algorithm::awakened(ctx);
  }
};

}  // namespace detail

template <typename Algorithm>
class switching : public detail::awakened_after_hand_over<Algorithm> {
  using base = detail::awakened_after_hand_over<Algorithm>;

 public:
  template <typename... Arguments>
  explicit switching(Arguments &&...arguments)
      : base(std::forward<Arguments>(arguments)...) {}
  switching(const switching &) = delete;
  switching &operator=(const switching &) = delete;

  // The dispatcher's last switch, to the main context, made no pick.
  ~switching() override {
    detail::thread_view &view = detail::this_thread();
    if (view.dispatcher_owns)
      eh_globals_fiber_switch(&view.dispatcher, &view.main);
    view = detail::thread_view{};
  }

  ::boost::fibers::context *pick_next() noexcept override {
    ::boost::fibers::context *next = base::pick_next();
    detail::picked(next);
    return next;
  }
};

}  // namespace boost
}  // namespace eh_globals

#endif
