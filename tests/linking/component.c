// SPDX-License-Identifier: BSL-1.0

// A component of a program, a shared library of its own that needs this
// library's shared library, in a program that takes the archive in itself.
int component_library;
