#!/usr/bin/env bash
# unreadable_script.sh PROGRAM WORKDIR: the program started with a self-test
# script that cannot be read (a wrong path) says which and why and ends at
# once with a failing exit code, instead of running its whole time without
# a word.
set -uo pipefail
program=$1
work=$2

source "$(dirname "$0")/fresh_run.sh"

script=$work/no/such/script.txt
run_program 60 "$script"
cat "$log"
if [[ $code -eq 0 || $code -eq 124 || $code -eq 137 ]]; then
  echo "FAIL: exit code $code (expected a failure at start, not a clean run or a timeout)" >&2
  exit 1
fi
grep -qF "self-test script $script cannot be read: no such file" "$log" || {
  echo "FAIL: the log does not say which script and why" >&2
  exit 1
}
echo "exit code $code"
