// SPDX-License-Identifier: BSL-1.0

// A program with nothing of the library's: what the platform's toolchain and
// C library make of a program by themselves.
int main(void) { return 0; }
