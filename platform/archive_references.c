/* Strong references, for the archive's member, to the thread-specific-data
 * functions the module calls, by the names the build gives them
 * (archive_references.h, generated). The module's own references are weak,
 * and a weak reference takes nothing out of a static C library: without
 * these, a static program that has the thread library's pthread_cancel,
 * which the module tests, could lack the functions the module then calls.
 * Nothing but symbols: no code, no data. */
#define REFERENCE(name) __asm__(".globl " #name)

#include "archive_references.h"
