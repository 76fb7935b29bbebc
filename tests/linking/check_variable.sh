#!/usr/bin/env bash
# SPDX-License-Identifier: BSL-1.0
#
# EH_GLOBALS_CHECK safe to leave set: PROGRAM, which has the library and
# prints "no lookups:" from main, run with the variable at 1 ends before main
# with the library's status for a served program, 84, never 0; with any other
# value it runs as usual, to main and status 0. Run as root on the host, a
# setuid copy of it run by another user with the variable at 1 runs as usual
# too: the library leaves the check alone in a process with raised
# privileges.
#
# usage: check_variable.sh [--emulator "COMMAND..."] PROGRAM
#        check_variable.sh --help
if [ "${1-}" = --help ]; then
  sed -n '4,13s/^# \{0,1\}//p' "$0"
  exit 0
fi
set -uo pipefail
emulator=""
if [ "$1" = --emulator ]; then
  emulator=$2
  shift 2
fi
program=$1
bound=(timeout --kill-after=5 "${EH_GLOBALS_TEST_SECONDS:-300}")
status=0

# run VALUE [COMMAND...]: runs the program with EH_GLOBALS_CHECK=VALUE.
run() {
  local value=$1
  shift
  output=$(EH_GLOBALS_CHECK=$value "${bound[@]}" "$@" 2>&1 </dev/null)
  code=$?
}

run 1 $emulator "$program"
printf 'EH_GLOBALS_CHECK=1: status %s: %s\n' "$code" "$output"
if [ "$code" != 84 ] || grep -q '^no lookups:' <<<"$output"; then
  echo "  expected status 84 before main"
  status=1
fi
for value in 0 no yes true 2 ' 1' '1 ' 11; do
  run "$value" $emulator "$program"
  printf 'EH_GLOBALS_CHECK="%s": status %s\n' "$value" "$code"
  if [ "$code" != 0 ] || ! grep -q '^no lookups:' <<<"$output"; then
    printf '  expected the program to run as usual, it printed:\n%s\n' "$output"
    status=1
  fi
done

if [ -z "$emulator" ] && [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  chmod 755 "$copy"
  cp "$program" "$copy/program"
  chmod 4755 "$copy/program"
  run 1 setpriv --reuid=65534 --regid=65534 --clear-groups "$copy/program"
  printf 'setuid, run by another user, EH_GLOBALS_CHECK=1: status %s\n' "$code"
  if [ "$code" != 0 ] || ! grep -q '^no lookups:' <<<"$output"; then
    printf '  expected the program to run as usual, it printed:\n%s\n' "$output"
    status=1
  fi
else
  echo "the setuid case needs root on the host: not run"
fi
exit $status
