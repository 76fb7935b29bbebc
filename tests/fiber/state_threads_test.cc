// SPDX-License-Identifier: BSL-1.0

// State Threads (Debian's libst-dev), whose switch-out and switch-in
// callbacks are a scheduler's hooks apart, glued as README.md's fiber section
// says: on the way out a thread's state is saved and the record left empty,
// on the way in its state is loaded; a new thread's first run and the idle
// thread get no hook and find the record empty. A thread that ends itself
// inside a handler (st_thread_exit) moves its exceptions out and releases
// them first. State Threads runs every thread on the one OS thread that
// called st_init, and never migrates one.
#include <gtest/gtest.h>
#include <st.h>

#include <map>
#include <vector>

#include "fiber.h"
#include "tickets.h"

namespace {

std::map<st_thread_t, eh_globals_fiber_state> &states() {
  static std::map<st_thread_t, eh_globals_fiber_state> states;
  return states;
}
bool entered_on_empty = true;

void switched_out() {
  eh_globals_fiber_state empty{};
  eh_globals_fiber_switch(&states()[st_thread_self()], &empty);
}
void switched_in() {
  eh_globals_fiber_state found{};
  eh_globals_fiber_switch(&found, &states()[st_thread_self()]);
  entered_on_empty = entered_on_empty && is_empty(found);
}

class StateThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(st_init(), 0);
    st_set_switch_out_cb(switched_out);
    st_set_switch_in_cb(switched_in);
  }
  void SetUp() override { entered_on_empty = true; }
};

int rethrown[2];

void *keep_a_caught_ticket(void *argument) {
  const int i = *static_cast<int *>(argument);
  try {
    throw Ticket(i + 1);
  } catch (const Ticket &) {
    st_usleep(0);  // the other thread catches meanwhile
    rethrown[i] = handled_ticket();
  }
  return nullptr;
}

TEST_F(StateThreads, InterleavedHandlersEachKeepTheirOwnException) {
  int numbers[2] = {0, 1};
  st_thread_t threads[2];
  try {
    throw Ticket(0);
  } catch (const Ticket &) {
    for (int i = 0; i < 2; ++i)
      threads[i] = st_thread_create(keep_a_caught_ticket, &numbers[i], 1, 0);
    for (st_thread_t thread : threads) st_thread_join(thread, nullptr);
    EXPECT_EQ(handled_ticket(), 0);
  }
  EXPECT_EQ(rethrown[0], 1);
  EXPECT_EQ(rethrown[1], 2);
  EXPECT_TRUE(entered_on_empty);
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{1, 2, 0}));
}

void *end_inside_a_handler(void *) {
  try {
    throw Ticket(3);
  } catch (const Ticket &) {
    eh_globals_fiber_state empty{}, ending{};
    eh_globals_fiber_switch(&ending, &empty);
    eh_globals_fiber_release(&ending);
    st_thread_exit(nullptr);
  }
  return nullptr;
}

TEST_F(StateThreads, ThreadEndingItselfInAHandlerReleasesItsException) {
  try {
    throw Ticket(0);
  } catch (const Ticket &) {
    st_thread_join(st_thread_create(end_inside_a_handler, nullptr, 1, 0),
                   nullptr);
    EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{3}));
    EXPECT_EQ(handled_ticket(), 0);
  }
  EXPECT_EQ(Ticket::take_destroyed(), (std::vector<int>{0}));
  EXPECT_TRUE(entered_on_empty);
}

}  // namespace
