#!/usr/bin/env bash
# run_script.sh PROGRAM SCRIPT WORKDIR CHECKER: runs the program with
# "--autotest SCRIPT" as a user would (Xvfb, no sound card, a fresh data
# folder that is also the working folder), then checks its exit code, its
# log and, with SCRIPT's .checks file, the files it wrote.
#
# The run's folder, X server and network namespace are its own
# (fresh_run.sh), so any number of scripts may run at once.
set -uo pipefail
program=$1
script=$2
work=$3
checker=$4

source "$(dirname "$0")/fresh_run.sh"

fail() {
  echo "FAIL: $*" >&2
  echo "---- log" >&2
  cat "$log" >&2
  exit 1
}

started=$(date +%s.%N)
run_program 280 "$script"
ended=$(date +%s.%N)
echo "run took $(awk "BEGIN { printf \"%.1f\", $ended - $started }") s"

[[ $code == 0 ]] || fail "exit code $code, expected 0"
grep -q "autotest: timeout" "$log" && fail "a wait or screenshot timed out"
grep -q "autotest: [a-z]* failed:" "$log" && fail "a wait ended without what it waited for"
grep -q "autotest: unknown command" "$log" && fail "an unknown command"
grep -q "autotest: bad seconds" "$log" && fail "a bad wait"
checks=${script%.txt}.checks
if [[ -f $checks ]]; then
  "$checker" "$work" "$checks" || fail "the files the script wrote"
fi
echo "ok: $(basename "$script")"
