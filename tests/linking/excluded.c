// SPDX-License-Identifier: BSL-1.0

// A shared library of the project's own that takes the archive in and hides
// what it took (-Wl,--exclude-libs): the module's lookups stay local to it.
int excluded_library;
