/* SPDX-License-Identifier: BSL-1.0 */

/* Input for cppcheck: a leak, an out-of-bounds write, and a syntax error in
 * its own function, which cppcheck reports through its internal exceptions. */
#include <stdlib.h>

int leak(void) {
  char *p = malloc(10);
  p[10] = 0;
  return 0;
}

int broken(void) {
  return (1 + ;
}
