// SPDX-License-Identifier: BSL-1.0

#ifndef EH_GLOBALS_TESTS_NO_UNWIND_TABLES_H
#define EH_GLOBALS_TESTS_NO_UNWIND_TABLES_H

#ifdef __cplusplus
extern "C" {
#endif
// Calls FN from a frame that has no unwind tables.
void call_without_unwind_tables(void (*fn)(void));
#ifdef __cplusplus
}
#endif

#endif
