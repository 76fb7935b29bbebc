// SPDX-License-Identifier: BSL-1.0

// Round trips into a context and back under the schedulers the fiber tests
// glue, each plain and with its glue or adapter: round_trips NAME COUNT makes
// COUNT of them. The instructions of a run with more round trips, less those
// of a run with fewer, over the added ones, is one round trip's, both sides
// of the switch counted (bench/round_trips.py, scripts/bench). With no
// arguments, each a thousand times.
// GCC 12 at -O3 takes Boost.Coroutine2's own control block for used
// uninitialized: it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <eh_globals/boost/context.h>
#include <eh_globals/boost/coroutine2.h>
#include <eh_globals/boost/fiber.h>
#include <pcl.h>

#include <boost/context/fiber.hpp>
#include <boost/coroutine2/coroutine.hpp>
#include <boost/fiber/all.hpp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fiber.h"

namespace {

long calls = 1000;

template <typename Fiber>
void fiber_round_trips() {
  Fiber fiber([](Fiber &&resumer) {
    for (;;) resumer = std::move(resumer).resume();
    return std::move(resumer);
  });
  for (long i = 0; i < calls; ++i) fiber = std::move(fiber).resume();
}

template <typename Continuation, typename Callcc>
void callcc_round_trips(Callcc callcc) {
  Continuation continuation = callcc([](Continuation &&resumer) {
    for (;;) resumer = std::move(resumer).resume();
    return std::move(resumer);
  });
  for (long i = 0; i < calls; ++i)
    continuation = std::move(continuation).resume();
}

template <typename Pull>
void coroutine_round_trips() {
  using sink = boost::coroutines2::coroutine<void>::push_type;
  Pull source([](sink &back) {
    for (;;) back();
  });
  for (long i = 0; i < calls; ++i) source();
}

// The main fiber and one other yielding to each other under round robin: a
// round trip is the main fiber's yield and the other's.
template <typename Algorithm>
void boost_fiber_round_trips() {
  boost::fibers::use_scheduling_algorithm<Algorithm>();
  bool done = false;
  boost::fibers::fiber other([&done] {
    while (!done) boost::this_fiber::yield();
  });
  for (long i = 0; i < calls; ++i) boost::this_fiber::yield();
  done = true;
  other.join();
}

coroutine_t pcl_coroutine;
void pcl_body(void *) {
  for (;;) co_resume();
}
template <bool Glued>
void pcl_round_trips() {
  std::vector<char> stack(std::size_t{64} * 1024);
  eh_globals_fiber_state state{};
  pcl_coroutine = co_create(pcl_body, nullptr, stack.data(),
                            static_cast<int>(stack.size()));
  for (long i = 0; i < calls; ++i) {
    eh_globals_fiber_state resumer;
    if (Glued) eh_globals_fiber_switch(&resumer, &state);
    co_call(pcl_coroutine);
    if (Glued) eh_globals_fiber_switch(&state, &resumer);
  }
  co_delete(pcl_coroutine);
}

}  // namespace

int main(int argc, char **argv) {
  const struct {
    const char *name;
    void (*run)();
  } loops[] = {
      {"empty", [] {}},
      {"fiber_plain", fiber_round_trips<boost::context::fiber>},
      {"fiber_adapter", fiber_round_trips<eh_globals::boost::fiber>},
      {"callcc_plain",
       [] {
         callcc_round_trips<boost::context::continuation>(
             [](auto fn) { return boost::context::callcc(fn); });
       }},
      {"callcc_adapter",
       [] {
         callcc_round_trips<eh_globals::boost::continuation>(
             [](auto fn) { return eh_globals::boost::callcc(fn); });
       }},
      {"coroutine2_plain",
       coroutine_round_trips<boost::coroutines2::coroutine<void>::pull_type>},
      {"coroutine2_adapter",
       coroutine_round_trips<eh_globals::boost::coroutine<void>::pull_type>},
      {"boost_fiber_plain",
       boost_fiber_round_trips<boost::fibers::algo::round_robin>},
      {"boost_fiber_adapter",
       boost_fiber_round_trips<
           eh_globals::boost::switching<boost::fibers::algo::round_robin>>},
      {"pcl_plain", pcl_round_trips<false>},
      {"pcl_glued", pcl_round_trips<true>},
  };
  if (argc == 3) calls = std::atol(argv[2]);
  for (const auto &loop : loops)
    if (argc == 1 || std::strcmp(argv[1], loop.name) == 0) loop.run();
  return 0;
}
