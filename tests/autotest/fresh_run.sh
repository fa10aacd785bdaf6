# Sourced by the self-test runners, with `program` and `work` set: makes
# `work` a fresh data and working folder, clears what would pick another
# graphics back end, and finds a private network namespace (a new project
# starts the Art-Net and sACN listeners, whose multicast joins would reach
# the machine's networks). The X server is the run's own
# (tests/support/with_xvfb.sh), so any number of runs may go at once. In CI
# (CI set) a missing Xvfb or namespace fails the test; elsewhere it is
# skipped.
with_xvfb=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/with_xvfb.sh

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

# run_program SECONDS SCRIPT: runs the program on SCRIPT with its output in
# $log, and sets `code` to the program's own exit code, kept apart from the
# X server's start-up, which fails with a code of its own. A hang must still
# show its log, so the caller gives it less time than CTest does.
run_program() {
  "${netns[@]}" timeout -k 5 "$1" bash "$with_xvfb" \
    bash -c '"$0" --autotest "$1" >"$2" 2>&1; echo $? >"$3"' "$program" "$2" "$log" "$work/code"
  code=$?
  [[ -s $work/code ]] && code=$(cat "$work/code")
}
