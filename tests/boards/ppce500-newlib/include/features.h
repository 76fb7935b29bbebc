/* SPDX-License-Identifier: BSL-1.0 */

/* What the C++ headers of Debian's powerpc-linux-gnu compiler, configured
   for glibc, ask of <features.h> over newlib: no glibc version. */
#ifndef EH_GLOBALS_BOARD_FEATURES_H
#define EH_GLOBALS_BOARD_FEATURES_H
#define __GLIBC_PREREQ(major, minor) 0
#endif
