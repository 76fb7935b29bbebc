/* Where the C library lacks the thread-specific-data entry points, the
 * module's references to them are renamed to their POSIX counterparts, the
 * pairs of libc_thr_pthread.syms: the contracts and the key handles are the
 * same, so each call reaches the thread library's function straight.
 * Compiled but linked nowhere, this unit checks that each pair has the same
 * type, so that the key handle and every other argument pass unchanged. */
#include <pthread.h>

#include "libc_thr.h"

_Static_assert(sizeof(pthread_key_t) == sizeof(thread_key_t),
               "thread keys are passed through unchanged");
_Static_assert((pthread_key_t)-1 > 0, "both key handles are unsigned");

#define PAIR(entry_point, counterpart)                                  \
  _Static_assert(__builtin_types_compatible_p(__typeof__(entry_point),  \
                                              __typeof__(counterpart)), \
                 #entry_point " has the type of " #counterpart)

/* PAIR(entry point, counterpart); for each line of the table. */
#include "libc_thr_pthread_pairs.h"
