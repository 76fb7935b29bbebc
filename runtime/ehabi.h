/* SPDX-License-Identifier: BSL-1.0 */

/* Which exception-handling ABI the platform's C++ runtime follows, for C and
   C++ alike: EH_GLOBALS_EHABI is 1 for the Arm one, on 32-bit Arm EABI
   targets that do not unwind by DWARF tables, 0 for the Itanium one
   everywhere else. It is chosen by what every compiler predefines for the
   target, never by a macro of one compiler's <unwind.h>. */
#ifndef EH_GLOBALS_RUNTIME_EHABI_H
#define EH_GLOBALS_RUNTIME_EHABI_H

#if defined(__ARM_EABI__) && !defined(__ARM_DWARF_EH__)
#define EH_GLOBALS_EHABI 1
#else
#define EH_GLOBALS_EHABI 0
#endif

#endif
