#!/usr/bin/env bash
# SPDX-License-Identifier: BSL-1.0
#
# Runs PROGRAM, which never calls the lookups itself and links a runtime's own
# shared library, libmyrt.so, that carries the module, with the loader
# printing its bindings. Passes when the C++ runtime's references to
# __cxa_get_globals were bound to BOUND alone (libmyrt, or libstdc++ for its
# own lookups), and the exceptions that the program's threads left caught
# were all destroyed where bound to libmyrt, none where bound to libstdc++.
#
# usage: in_runtime.sh [--emulator "COMMAND..."] --bound libmyrt|libstdc++
#                      PROGRAM
set -uo pipefail
emulator="" bound_to=""
while [ $# -gt 1 ]; do
  case $1 in
    --emulator) emulator=$2 ;;
    --bound) bound_to=$2 ;;
    *) echo "unknown argument: $1"; exit 2 ;;
  esac
  shift 2
done
program=$1

# The bound the test programs set themselves (tests/support/bounds.cc).
bound=(timeout --kill-after=5 "${EH_GLOBALS_TEST_SECONDS:-300}")
# The emulator passes the variable to the target's loader, not to itself.
if [ -n "$emulator" ]; then
  output=$("${bound[@]}" $emulator -E LD_DEBUG=bindings "$program" 2>&1 </dev/null)
else
  output=$("${bound[@]}" env LD_DEBUG=bindings "$program" 2>&1 </dev/null)
fi
result=$?

# The libraries that libstdc++'s references were bound to, by file name. The
# loader's lines of several threads may run into one another; each binding's
# text up to the symbol's name stays whole.
bound_files=$(grep -oE "binding file [^ ]*/libstdc\+\+\.so[^ ]* \[[0-9]+\] to [^ ]+ \[[0-9]+\]: normal symbol .__cxa_get_globals'" <<<"$output" |
  sed -E 's/.* to ([^ ]+) .*/\1/; s,.*/,,; s/\.so.*//' | sort -u)
destroyed=$(grep -E "destroyed at thread end" <<<"$output")
printf 'status %s\n%s\nlibstdc++.so.6: __cxa_get_globals bound to %s\n' \
  "$result" "$destroyed" "${bound_files:-nothing}"

status=0
if [ "$bound_files" != "$bound_to" ]; then
  echo "expected libstdc++'s __cxa_get_globals bound to $bound_to alone"
  status=1
fi
if [ "$bound_to" = libmyrt ] && [ "$result" != 0 ]; then
  echo "expected every leftover destroyed, status 0"
  status=1
elif [ "$bound_to" = libstdc++ ] && { [ "$result" != 1 ] ||
      ! grep -q "destroyed at thread end: 0 of" <<<"$destroyed"; }; then
  echo "expected no leftover destroyed, status 1"
  status=1
fi
exit $status
