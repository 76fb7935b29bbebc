#!/usr/bin/env bash
# SPDX-License-Identifier: BSL-1.0
#
# Runs the check (scripts/eh_globals-check) on PROGRAM, one of the ways of
# taking the library in or of the mistakes that leave it out, and PROGRAM
# itself, which exits 0 only when every exception its threads left caught
# was destroyed: when the library served it. Passes when the check's line
# matches LINE and the check exits 0 exactly where the program was served,
# or, where it says it could not check a served program, 1; and where the
# library printed its line, the program run with EH_GLOBALS_CHECK=1 alone
# exits with the library's own status for it (84 served, 85 not). With
# --preload, every run has LIBRARY
# preloaded.
#
# usage: check.sh CHECK [--emulator "COMMAND..."] [--preload LIBRARY]
#                 --line RE PROGRAM
#        check.sh --help
if [ "${1-}" = --help ]; then
  sed -n '4,16s/^# \{0,1\}//p' "$0"
  exit 0
fi
set -uo pipefail
check=$1
shift
emulator="" preload="" line=""
while [ $# -gt 1 ]; do
  case $1 in
    --emulator) emulator=$2 ;;
    --preload) preload=$2 ;;
    --line) line=$2 ;;
    *) echo "unknown argument: $1"; exit 2 ;;
  esac
  shift 2
done
program=$1

# The program as it is run: through qemu, which passes the variable to the
# target's loader, or through env (the emulator of a host's other C library).
command=(timeout --kill-after=5 "${EH_GLOBALS_TEST_SECONDS:-300}")
if [ -z "$emulator" ] || [ "${emulator##* }" = env ]; then
  command+=($emulator ${preload:+env "LD_PRELOAD=$preload"})
else
  command+=($emulator ${preload:+-E "LD_PRELOAD=$preload"})
fi
command+=("$program")

said=$("$check" "${command[@]}" 2>&1)
checked=$?
ran=$("${command[@]}" 2>&1 </dev/null)
served=$?
# Asked for by the variable alone, which an emulator passes on too: the
# library's own status.
asked=$(EH_GLOBALS_CHECK=1 "${command[@]}" 2>&1 </dev/null)
answered=$?
printf 'check, status %s:\n%s\nprogram, status %s:\n%s\n' \
  "$checked" "$said" "$served" "$ran"
printf 'EH_GLOBALS_CHECK=1, status %s:\n%s\n' "$answered" "$asked"

status=0
# The library's own status, 84 or 85, is never 0: a program left to run
# with the variable set fails.
if grep -q '^eh_globals: ' <<<"$asked" &&
   [ "$answered" != "$((checked == 0 ? 84 : 85))" ]; then
  echo "the library's own status is not 84 where the check passes, 85 where not"
  status=1
fi
if ! grep -Eq -- "$line" <<<"$said"; then
  echo "expected the check to say: $line"
  status=1
fi
if [ "$checked" = 0 ] && [ "$served" != 0 ]; then
  echo "the check passed a program the library did not serve"
  status=1
elif [ "$checked" != 0 ] && [ "$served" = 0 ] &&
     ! grep -q '^eh_globals: not checked: ' <<<"$said"; then
  echo "the check failed a program the library served, without saying it"
  echo "could not check it"
  status=1
fi
exit $status
