// SPDX-License-Identifier: BSL-1.0

// The shapes of scheduler that <eh_globals/fiber.h> describes beside the
// one-call switch, over ucontext and real throws: hooks apart on the way out
// and in, a context that ends itself inside a handler, a scheduler whose
// paused contexts stay on a thread that ends, and one state given for both
// arguments, an exchange.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <thread>
#include <vector>

#include "fiber.h"
#include "test_support.h"
#include "tickets.h"

namespace {

// A context of a scheduler with hooks apart (State Threads has such): the
// hooks run on the context's own stack as it leaves and as it enters.
struct HookedContext {
  ucontext_t context{};
  eh_globals_fiber_state state{};
  std::vector<char> stack = std::vector<char>(std::size_t{256} * 1024);
};

ucontext_t scheduler;

void leave(HookedContext &self) {  // the hook on the way out
  eh_globals_fiber_state empty{};
  eh_globals_fiber_switch(&self.state, &empty);
}

bool enter(HookedContext &self) {  // the hook on the way in
  eh_globals_fiber_state found{};
  eh_globals_fiber_switch(&found, &self.state);
  return is_empty(found);
}

void yield(HookedContext &self, bool &entered_on_empty) {
  leave(self);
  swapcontext(&self.context, &scheduler);
  entered_on_empty = enter(self) && entered_on_empty;
}

void start(HookedContext &self, void (*body)()) {
  getcontext(&self.context);
  self.context.uc_stack.ss_sp = self.stack.data();
  self.context.uc_stack.ss_size = self.stack.size();
  self.context.uc_link = nullptr;  // a body ends by setcontext, not by return
  makecontext(&self.context, body, 0);
}

// The scheduler, idle between contexts, gets no hook: it resumes a context
// by a plain switch.
void resume(HookedContext &context) {
  swapcontext(&scheduler, &context.context);
}

HookedContext hooked[2];
bool entered_on_empty = true;
int rethrown[2];

template <int I>
void hooked_body() {
  // A first run: no hook on the way in.
  try {
    throw Ticket(I + 1);
  } catch (const Ticket &) {
    yield(hooked[I], entered_on_empty);
    rethrown[I] = handled_ticket();
  }
  leave(hooked[I]);  // ending: back to the scheduler, never to return
  setcontext(&scheduler);
}

TEST(SchedulerShapes, HooksApartKeepEachContextsException) {
  entered_on_empty = true;
  start(hooked[0], hooked_body<0>);
  start(hooked[1], hooked_body<1>);
  resume(hooked[0]);
  resume(hooked[1]);
  EXPECT_EQ(handled_ticket(), -1);  // the idle scheduler's record is empty
  resume(hooked[0]);
  resume(hooked[1]);
  EXPECT_TRUE(entered_on_empty);
  EXPECT_EQ(rethrown[0], 1);
  EXPECT_EQ(rethrown[1], 2);
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(is_empty(hooked[0].state) && is_empty(hooked[1].state));
}

// A context that ends itself inside its handler, never to return to it: its
// exception is on the record, which it empties into a state it releases.
HookedContext ending;

void end_inside_a_handler() {
  try {
    throw Ticket(3);
  } catch (const Ticket &) {
    eh_globals_fiber_state empty{}, mine{};
    eh_globals_fiber_switch(&mine, &empty);
    eh_globals_fiber_release(&mine);
    setcontext(&scheduler);  // ends here: the handler never goes on
  }
}

TEST(SchedulerShapes, ContextEndingItselfInAHandlerReleasesItsException) {
  try {
    throw Ticket(0);
  } catch (const Ticket &) {
    // The resumer's own state out of the record and back, as its hooks
    // would: the ending context finds the record empty.
    eh_globals_fiber_state resumer{}, found{};
    eh_globals_fiber_switch(&resumer, &found);
    start(ending, end_inside_a_handler);
    resume(ending);
    eh_globals_fiber_switch(&found, &resumer);
    EXPECT_TRUE(is_empty(found));
    EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{3}));
    EXPECT_EQ(handled_ticket(), 0);  // the resumer's own, untouched
  }
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{0}));
}

// A scheduler whose contexts never leave their thread releases, as the
// thread ends, the states of those still paused there: the thread's own
// release does not reach them.
struct ThreadScheduler {
  HookedContext paused;
  ~ThreadScheduler() { eh_globals_fiber_release(&paused.state); }
};
HookedContext *paused_on_thread;

void pause_in_a_handler() {
  try {
    throw Ticket(4);
  } catch (const Ticket &) {
    bool ignored = true;
    yield(*paused_on_thread, ignored);
  }
}

TEST(SchedulerShapes,
     ThreadEndReleasesContextsPausedOnItWhereTheSchedulerDoes) {
  std::thread([] {
    thread_local ThreadScheduler of_this_thread;
    paused_on_thread = &of_this_thread.paused;
    start(*paused_on_thread, pause_in_a_handler);
    resume(*paused_on_thread);
    EXPECT_TRUE(Ticket::take_destroyed().empty());  // held by its state
  }).join();
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{4}));
}

// One state for both arguments: the state and the record exchanged, so that
// a second call gives both back, and the state keeps no stale copy.
TEST(SchedulerShapes, OneStateForBothArgumentsExchanges) {
  try {
    throw Ticket(5);
  } catch (const Ticket &) {
    eh_globals_fiber_state state{};
    eh_globals_fiber_switch(&state, &state);
    EXPECT_EQ(handled_ticket(), -1);
    EXPECT_FALSE(is_empty(state));
    eh_globals_fiber_switch(&state, &state);
    EXPECT_EQ(handled_ticket(), 5);
    EXPECT_TRUE(is_empty(state));
  }
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{5}));
}

}  // namespace
