// SPDX-License-Identifier: BSL-1.0

// Bytes that another unit's threads write, each in a section of its own
// (-fdata-sections), which the linker may place in any free byte beside the
// module's objects; and a program that takes the module in.
char neighbour_before = 1;
char neighbour_between[3] = {1, 2, 3};
char neighbour_after;
char neighbour_zero_before;
char neighbour_zero_after;

void *__cxa_get_globals(void);

int main(void) { return __cxa_get_globals() == 0; }
