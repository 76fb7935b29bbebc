/* SPDX-License-Identifier: BSL-1.0 */
/* A library that needs more initial-exec thread-local storage than a loader
   keeps spare for the libraries dlopen loads (uClibc-ng's: 1664 bytes). */
static __thread char block[4096] __attribute__((tls_model("initial-exec")));

char *static_tls_block(void) { return block; }
