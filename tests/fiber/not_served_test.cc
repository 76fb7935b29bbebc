// SPDX-License-Identifier: BSL-1.0

// The fiber switch in a program whose C++ runtime keeps its own lookups
// (linked ahead of the shared library, or linked in statically): the state
// moves with the record that the runtime's throws and catches use, its own,
// and not with the library's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <exception>

#include "abi.h"
#include "fiber.h"

namespace {

TEST(NotServed, TheRuntimeKeepsItsOwnLookups) {
  void *library = dlopen("libeh_globals.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the program must have the shared library";
  EXPECT_NE(reinterpret_cast<void *>(&__cxxabiv1::__cxa_get_globals),
            dlsym(library, "__cxa_get_globals"))
      << "the library's lookups serve this program: the cases below would "
         "not reach the switch's path through another definition";
  dlclose(library);
}

TEST(NotServed, ACaughtExceptionMovesWithTheState) {
  eh_globals_fiber_state paused{}, empty{};
  try {
    throw 7;
  } catch (int) {
    eh_globals_fiber_switch(&paused, &empty);
    EXPECT_EQ(std::current_exception(), nullptr);
    EXPECT_NE(paused.caught_exceptions, nullptr);
    eh_globals_fiber_switch(&empty, &paused);
    EXPECT_NE(std::current_exception(), nullptr);
  }
  EXPECT_EQ(std::current_exception(), nullptr);
}

// Switched out and back in a destructor that unwinding runs.
struct SwitchesWhileUnwinding {
  unsigned &out, &back;
  ~SwitchesWhileUnwinding() {
    eh_globals_fiber_state paused{}, empty{};
    eh_globals_fiber_switch(&paused, &empty);
    out = static_cast<unsigned>(std::uncaught_exceptions());
    eh_globals_fiber_switch(&empty, &paused);
    back = static_cast<unsigned>(std::uncaught_exceptions());
  }
};

TEST(NotServed, TheUncaughtCountMovesWithTheState) {
  unsigned out = 99, back = 99;
  try {
    SwitchesWhileUnwinding guard{out, back};
    throw 7;
  } catch (int) {
  }
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(back, 1u);
}

}  // namespace
