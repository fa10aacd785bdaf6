#!/usr/bin/env bash
# unreadable_script.sh PROGRAM WORKDIR: the program started with a self-test
# script that cannot be read (a wrong path) says which and why and ends at
# once with a failing exit code, instead of running its whole time without
# a word. Xvfb and the namespace as in run_script.sh.
set -uo pipefail
with_xvfb=$(cd "$(dirname "$0")/../support" && pwd)/with_xvfb.sh
program=$1
work=$2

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

command -v Xvfb >/dev/null || missing "Xvfb is missing"
if unshare -n true 2>/dev/null; then
  netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  netns=(unshare -rn)
else
  missing "no private network namespace (unshare -n, unshare -rn)"
fi

script=$work/no/such/script.txt
"${netns[@]}" timeout -k 5 60 bash "$with_xvfb" \
  bash -c '"$0" --autotest "$1" >"$2" 2>&1; echo $? >"$3"' "$program" "$script" "$log" "$work/code"
code=$?
[[ -s $work/code ]] && code=$(cat "$work/code")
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
