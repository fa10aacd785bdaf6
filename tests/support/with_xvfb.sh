#!/usr/bin/env bash
# with_xvfb.sh COMMAND [ARGS...]: runs COMMAND with DISPLAY on an Xvfb of
# its own (screen 1920 x 1080 x 24, or XVFB_SCREEN), and answers its exit
# code. Xvfb chooses the display itself (-displayfd): it takes the first
# number whose lock file it can create, so any number of runs started at
# once each get their own server, where xvfb-run -a guesses a free number
# before starting and two runs can guess the same one.
#
# The server never resets: by default an X server resets when its last
# client leaves, and a client connecting during the reset (the program's
# relaunched child, once the parent has closed its window) is dropped.
#
# Exit 125 when Xvfb is missing or does not start.
set -uo pipefail

command -v Xvfb >/dev/null || {
  echo "with_xvfb: Xvfb is missing" >&2
  exit 125
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/with_xvfb.XXXXXX") || exit 125
xvfb=""
cleanup() {
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server writes its display number and a line feed to the pipe once it
# accepts clients; if it fails first, the pipe ends empty. Servers started
# at the same moment can fail to set up their keyboard (each compiles its
# keymap into a file of a shared folder: "Failed to compile keymap"), about
# one start in twenty with a dozen at once, so a failed start is tried again
# a few times before the run gives up.
mkfifo "$dir/display" || exit 125
number=""
for attempt in 1 2 3 4; do
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  read -r number <"$dir/display"
  [[ $number =~ ^[0-9]+$ ]] && break
  wait "$xvfb" 2>/dev/null
  xvfb=""
  sleep "0.$((RANDOM % 5 + attempt))"
done
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "with_xvfb: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 125
fi

DISPLAY=":$number" "$@"
