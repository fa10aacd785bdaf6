#!/usr/bin/env bash
# run_script.sh PROGRAM SCRIPT WORKDIR CHECKER: runs the program with
# "--autotest SCRIPT" as a user would (Xvfb, no sound card, a fresh data
# folder that is also the working folder), then checks its exit code, its
# log and, with SCRIPT's .checks file, the files it wrote.
#
# A new project starts the Art-Net and sACN listeners, whose multicast joins
# would reach the machine's networks: the run is in a network namespace of
# its own. The X server is the run's own (tests/support/with_xvfb.sh), so
# any number of scripts may run at once. In CI (CI set) a missing Xvfb or
# namespace fails the test; elsewhere it is skipped.
set -uo pipefail
with_xvfb=$(cd "$(dirname "$0")/../support" && pwd)/with_xvfb.sh
program=$1
script=$2
work=$3
checker=$4

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
log=$work/log.txt
export TN_CONFIG_DIR=$work SDL_AUDIODRIVER=dummy
unset TN_GL_BACKEND TN_TRIED_BACKENDS LIBGL_ALWAYS_SOFTWARE MESA_GL_VERSION_OVERRIDE SDL_VIDEODRIVER

missing() {
  if [[ -n "${CI:-}" ]]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "$*: skipped" >&2
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  echo "---- log" >&2
  cat "$log" >&2
  exit 1
}

command -v Xvfb >/dev/null || missing "Xvfb is missing"
if unshare -n true 2>/dev/null; then
  netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  netns=(unshare -rn)
else
  missing "no private network namespace (unshare -n, unshare -rn)"
fi

started=$(date +%s.%N)
# A hang must still show its log: the program gets less time than CTest.
# The program's own exit code is kept apart from the X server's start-up,
# which fails with a code of its own.
"${netns[@]}" timeout -k 5 280 bash "$with_xvfb" \
  bash -c '"$0" --autotest "$1" >"$2" 2>&1; echo $? >"$3"' "$program" "$script" "$log" "$work/code"
code=$?
[[ -s $work/code ]] && code=$(cat "$work/code")
ended=$(date +%s.%N)
echo "run took $(awk "BEGIN { printf \"%.1f\", $ended - $started }") s"

[[ $code == 0 ]] || fail "exit code $code, expected 0"
grep -q "autotest: timeout" "$log" && fail "a wait or screenshot timed out"
grep -q "autotest: unknown command" "$log" && fail "an unknown command"
grep -q "autotest: bad seconds" "$log" && fail "a bad wait"
checks=${script%.txt}.checks
if [[ -f $checks ]]; then
  "$checker" "$work" "$checks" || fail "the files the script wrote"
fi
echo "ok: $(basename "$script")"
