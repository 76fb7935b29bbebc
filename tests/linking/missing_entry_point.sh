#!/usr/bin/env bash
# SPDX-License-Identifier: BSL-1.0
#
# Runs programs that take in a library whose thread-specific-data entry points
# the C library lacks, one per way of taking it in: PROGRAM linked with it,
# and PROGRAM with LIBRARY preloaded for each --preload PROGRAM. Passes when
# every run ends by SIGABRT, before main, having printed nothing but LINE
# (the emulator's own report of the signal aside).
#
# usage: missing_entry_point.sh [--emulator "COMMAND..."] --line LINE
#                               --library LIBRARY [--linked PROGRAM]...
#                               [--preload PROGRAM]...
set -uo pipefail
emulator="" line="" library="" runs=()
while [ $# -gt 0 ]; do
  case $1 in
    --emulator) emulator=$2 ;;
    --line) line=$2 ;;
    --library) library=$2 ;;
    --linked) runs+=("linked $2") ;;
    --preload) runs+=("preloaded $2") ;;
    *) echo "unknown argument: $1"; exit 2 ;;
  esac
  shift 2
done

# The bound the test programs set themselves (tests/support/bounds.cc); no
# core files.
ulimit -S -c 0
bound=(timeout --kill-after=5 "${EH_GLOBALS_TEST_SECONDS:-300}")
status=0
for run in "${runs[@]}"; do
  way=${run%% *} program=${run#* }
  environment=()
  if [ "$way" = preloaded ]; then environment=("LD_PRELOAD=$library"); fi
  if [ -n "$emulator" ]; then
    flags=()
    for assignment in "${environment[@]}"; do flags+=(-E "$assignment"); done
    output=$("${bound[@]}" $emulator "${flags[@]}" "$program" 2>&1 </dev/null)
  else
    output=$("${bound[@]}" env "${environment[@]}" "$program" 2>&1 </dev/null)
  fi
  result=$?
  output=$(grep -v '^qemu: uncaught target signal' <<<"$output")
  printf '%s, status %s:\n%s\n' "$way $program" "$result" "$output"
  if [ "$result" != $((128 + 6)) ]; then
    echo "expected SIGABRT, status $((128 + 6))"
    status=1
  fi
  if [ "$output" != "$line" ]; then
    echo "expected this line alone: $line"
    status=1
  fi
done
exit $status
