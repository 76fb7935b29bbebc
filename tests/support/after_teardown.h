// SPDX-License-Identifier: BSL-1.0

// Runs a check after the module's exit teardown, from the destructor of a
// library torn down after ours (or, in a static program, from the program's
// own destructors, which run after every exit handler).
#ifndef EH_GLOBALS_TESTS_AFTER_TEARDOWN_H
#define EH_GLOBALS_TESTS_AFTER_TEARDOWN_H

#include <functional>

// Exits the process; once the exit handlers have run, check runs and the
// process ends with status 0 and "after teardown: ok" on stderr if it holds,
// status 1 otherwise. For use inside a death test.
[[noreturn]] void exit_then_check(std::function<bool()> check);

#endif
