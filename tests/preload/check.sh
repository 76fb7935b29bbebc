#!/usr/bin/env bash
# SPDX-License-Identifier: BSL-1.0

# Runs a program plainly and with libeh_globals.so preloaded. Passes when both
# runs give the same output and status (lines matching --ignore aside), the
# preloaded run's output has a line matching --expect, and the dynamic linker
# bound the C++ runtime's calls of __cxa_get_globals to the library.
#
# usage: check.sh LIBRARY [--emulator "COMMAND..."] [--ignore RE] [--expect RE]
#                 -- PROGRAM [ARGS...]
set -uo pipefail
library=$1
shift
emulator="" ignore='^$' expect=""
while [ "$1" != -- ]; do
  case $1 in
    --emulator) emulator=$2 ;;
    --ignore) ignore=$2 ;;
    --expect) expect=$2 ;;
  esac
  shift 2
done
shift

# The bounds the test programs set themselves (tests/support/bounds.cc), for
# programs that are not ours: time, 2 GiB of data, files of 64 MiB.
ulimit -S -d $((2 << 20)) -S -f $((64 << 10))
bound=(timeout --kill-after=5 "${EH_GLOBALS_TEST_SECONDS:-300}")

# run VAR=VALUE...: the program with the given variables, through the emulator
# when there is one (which must pass them on, not take them itself).
run() {
  if [ -n "$emulator" ]; then
    local flags=()
    for assignment in "$@"; do flags+=(-E "$assignment"); done
    "${bound[@]}" $emulator "${flags[@]}" "${program[@]}"
  else
    "${bound[@]}" env "$@" "${program[@]}"
  fi
}
program=("$@")

plain=$(run 2>&1 </dev/null); plain_status=$?
preloaded=$(run "LD_PRELOAD=$library" 2>&1 </dev/null); preloaded_status=$?
bindings=$(run "LD_PRELOAD=$library" LD_DEBUG=bindings 2>&1 >/dev/null </dev/null)

status=0
if [ "$plain_status" != "$preloaded_status" ] ||
   ! diff <(grep -Ev "$ignore" <<<"$plain") <(grep -Ev "$ignore" <<<"$preloaded"); then
  echo "the runs differ: status $plain_status plainly, $preloaded_status preloaded"
  status=1
fi
if [ -n "$expect" ] && ! grep -Eq "$expect" <<<"$preloaded"; then
  echo "the preloaded run printed no line matching: $expect"
  status=1
fi
if ! grep -Eq "libstdc\+\+.* to .*libeh_globals\.so.*symbol .__cxa_get_globals'" <<<"$bindings"; then
  echo "the C++ runtime's __cxa_get_globals was not bound to $library"
  status=1
fi
printf '%s\n' "--- preloaded run, status $preloaded_status:" "$preloaded"
exit $status
