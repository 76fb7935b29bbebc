// SPDX-License-Identifier: BSL-1.0
//
// A shared library with one static object, whose destructor calls the hook
// the program sets: it shows when, at exit, a library's static destructors
// run against the module's teardown.
#ifndef EH_GLOBALS_TESTS_EXIT_OBSERVER_H
#define EH_GLOBALS_TESTS_EXIT_OBSERVER_H

extern void (*exit_observer_hook)();

#endif
