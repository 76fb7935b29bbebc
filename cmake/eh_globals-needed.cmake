# SPDX-License-Identifier: BSL-1.0
#
# The link feature EH_GLOBALS_NEEDED, through which eh_globals::eh_globals
# links the shared library: needed by the program even when the program never
# calls the lookups, as is usual (only the C++ runtime's throw and catch call
# them, from the runtime's own shared library). A linker that drops unneeded
# libraries (--as-needed, the default of Debian's and Ubuntu's toolchains)
# would otherwise leave the library out without a word, and the runtime would
# use its own lookups. The linker's state is pushed and popped around the
# library, so that nothing else on the link line changes.
#
# Read by the build and by the installed package. A cache entry, because
# CMake looks a feature up in the directory of the target being linked: every
# directory of a parent project that links the target sees it, whether it
# took the library in or found the package, in a function or not.
set(CMAKE_LINK_LIBRARY_USING_EH_GLOBALS_NEEDED
  "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state"
  CACHE INTERNAL "how eh_globals::eh_globals keeps libeh_globals.so needed")
set(CMAKE_LINK_LIBRARY_USING_EH_GLOBALS_NEEDED_SUPPORTED TRUE
  CACHE INTERNAL "the link feature EH_GLOBALS_NEEDED is defined")
