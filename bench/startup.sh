#!/usr/bin/env bash
# bench/startup.sh [PROGRAM] [RUNS]: how long the program takes from its
# window's creation to the first frame that draws the sample stage, read from
# the log's time stamps ("window created", "first frame of the stage view").
# Each run starts from an empty data folder (so the sample stage opens) under
# Xvfb, in a network namespace of its own when one can be made, with a script
# that waits for the load and quits. The median of RUNS (5) runs, on all cores
# and on two (taskset -c 0,1); the limit is 3 s on both.
set -uo pipefail
program=${1:-build/src/tarnis}
runs=${2:-5}
limit=3

command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 1; }
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }
program=$(realpath "$program")
netns=()
if unshare -n true 2>/dev/null; then
  netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  netns=(unshare -rn)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'waitload\nquit\n' >"$work/script.txt"

# Seconds since the epoch of the first log line holding $2 in file $1.
stamp() {
  local line
  line=$(grep -m1 -- "$2" "$1") || return 1
  date -d "${line%% *}" +%s.%N
}

# One run: prints the seconds from the window to the first stage frame, and
# from the start of the process to the window.
one_run() {
  local dir=$work/run log
  rm -rf "$dir"
  mkdir -p "$dir"
  log=$dir/log.txt
  (cd "$dir" && TN_CONFIG_DIR=$dir SDL_AUDIODRIVER=dummy "$@" "${netns[@]}" \
     xvfb-run -a -s "-screen 0 1920x1080x24" "$program" --autotest "$work/script.txt" >"$log" 2>&1)
  local started window first
  started=$(stamp "$log" "tarnis: Velmora Stage") || return 1
  window=$(stamp "$log" "window created") || return 1
  first=$(stamp "$log" "first frame of the stage view") || return 1
  awk "BEGIN { printf \"%.3f %.3f\n\", $first - $window, $window - $started }"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {
  local label=$1
  shift
  local figures=() opening=() out
  for ((i = 0; i < runs; ++i)); do
    if ! out=$(one_run "$@"); then
      echo "target startup, $label: run $((i + 1)) failed (no window or no stage frame in the log)"
      return
    fi
    figures+=("${out%% *}")
    opening+=("${out##* }")
  done
  local m w
  m=$(printf '%s\n' "${figures[@]}" | median)
  w=$(printf '%s\n' "${opening[@]}" | median)
  local verdict=missed
  awk "BEGIN { exit !($m < $limit) }" && verdict=met
  printf 'target startup, %s: %.2f s (%d s) %s  [runs: %s s; process start to window %.2f s]\n' \
    "$label" "$m" "$limit" "$verdict" "${figures[*]}" "$w"
}

measure "$(nproc) cores" env
measure "2 cores (taskset -c 0,1)" taskset -c 0,1
