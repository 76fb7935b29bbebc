#!/bin/sh
# SPDX-License-Identifier: BSL-1.0
#
# Runs a board's program, COMMAND (the emulator's line, the program last),
# bounded by EH_GLOBALS_TEST_SECONDS (60 when unset), and prints what it
# printed. Passes when the board's verdict line, "eh_globals board: VERDICT",
# says VERDICT: passed for the library's cases, failed for the cases built
# with the module left out, which may also end before their verdict once a
# case has FAILED, or hang there, within 10 s (tasks that share one record
# corrupt it: std::terminate, or a loop through a broken caught stack).
# The verdict is read, not the emulator's status: a board that powers off
# ends qemu with 0 either way.
#
# usage: run.sh passed|failed COMMAND...
if [ "${1-}" = --help ]; then
  sed -n '4,13s/^# \{0,1\}//p' "$0"
  exit 0
fi
expected=$1
shift
bound=${EH_GLOBALS_TEST_SECONDS:-60}
[ "$expected" = passed ] || [ "$bound" -le 10 ] || bound=10
output=$(timeout --kill-after=5 "$bound" "$@" </dev/null 2>&1)
status=$?
printf '%s\n(status %s)\n' "$output" "$status"
verdict=$(printf '%s\n' "$output" | sed -n 's/^eh_globals board: //p' | tail -n 1)
if [ "$expected" = failed ] && [ -z "$verdict" ] &&
   printf '%s\n' "$output" | grep -q ': FAILED$'; then
  exit 0
fi
if [ "$verdict" != "$expected" ]; then
  echo "expected the verdict \"$expected\", got \"${verdict:-none}\""
  exit 1
fi
