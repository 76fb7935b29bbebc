#!/usr/bin/env bash
# SPDX-License-Identifier: BSL-1.0

# Runs a program of a target whose programs the host kernel executes itself,
# through the target's dynamic loader with the target root's libraries. Takes
# qemu-user's -E VAR=VALUE options, so that what is meant for the program
# (LD_PRELOAD among it) reaches the target's loader and not the host's tools.
# The loader's --library-path replaces LD_LIBRARY_PATH, so the folders that
# one names (given with -E, or else the caller's) come first in it, as they
# would for the program run by the loader alone.
#
# usage: run-with-loader.sh LOADER LIBRARY_DIR [-E VAR=VALUE]... PROGRAM [ARGS...]
loader=$1 libraries=$2
shift 2
assignments=()
search=${LD_LIBRARY_PATH:-}
while [ "$1" = -E ]; do
  assignments+=("$2")
  case $2 in LD_LIBRARY_PATH=*) search=${2#LD_LIBRARY_PATH=} ;; esac
  shift 2
done
exec env "${assignments[@]}" "$loader" --library-path "${search:+$search:}$libraries" "$@"
