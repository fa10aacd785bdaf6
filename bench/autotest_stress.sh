#!/usr/bin/env bash
# autotest_stress.sh [-n RUNS] [-j JOBS] [BUILD_DIR]: runs every self-test
# script of tests/autotest RUNS times back to back (default 10), each run as
# CTest runs it (the same wrapper, arguments, Xvfb of its own on Mesa's
# software rasteriser, network namespace and time-out), and prints for every
# run its result, its time and the slowest frame the program reported
# ("slowest frame of the self-test"), with the frame watchdog's line when it
# spoke. JOBS scripts go at once (default 1); the runs of one script always
# follow each other. Exits non-zero when a run failed or a frame took more
# than 30 s.
#
# Not a CTest: it takes RUNS times the suite's self-test time.
set -uo pipefail
runs=10
jobs=1
while getopts "n:j:" option; do
  case $option in
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *)
      echo "usage: $0 [-n RUNS] [-j JOBS] [BUILD_DIR]" >&2
      exit 2
      ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd) || exit 2
limit_s=30

mapfile -t tests < <(ctest --test-dir "$build" -N -L '^autotest$' | sed -n 's/^ *Test *#[0-9]*: \(autotest\.[A-Za-z0-9_]*\)$/\1/p')
if ((${#tests[@]} == 0)); then
  echo "no self-test scripts in $build (build it first)" >&2
  exit 2
fi
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One script's runs, one line each: NAME RUN passed|failed SECONDS SLOWEST [watchdog line].
stress_one() {
  local name=$1 log slowest started ended result watchdog
  log=$build/tests/autotest_${name#autotest.}/log.txt
  for ((run = 1; run <= runs; run++)); do
    started=$(date +%s.%N)
    if ctest --test-dir "$build" -R "^${name//./\\.}\$" --output-on-failure >"$results/$name.$run.out" 2>&1; then
      result=passed
    else
      result=failed
    fi
    ended=$(date +%s.%N)
    slowest=$(sed -n 's/.*slowest frame of the self-test: \([0-9.]*\) s.*/\1/p' "$log" 2>/dev/null | tail -n 1)
    watchdog=$(grep -o "frame watchdog: .*" "$log" 2>/dev/null | head -n 1)
    printf '%s %d %s %.1f %s %s\n' "$name" "$run" "$result" "$(awk "BEGIN { print $ended - $started }")" \
      "${slowest:-none}" "$watchdog" | tee -a "$results/$name.lines"
  done
}

running=0
for name in "${tests[@]}"; do
  stress_one "$name" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

echo "---- $runs runs of ${#tests[@]} scripts"
status=0
for name in "${tests[@]}"; do
  awk -v limit="$limit_s" -v name="$name" '
    { n++; if ($3 != "passed") failed++; if ($5 != "none" && $5 + 0 > worst) worst = $5 + 0;
      if ($5 == "none") unknown++; list = list sprintf(" %s", $5) }
    END { printf "%-26s %d runs, %d failed, slowest frame per run:%s (worst %.2f s%s)\n",
                 name, n, failed, list, worst, (worst > limit ? ", OVER " limit " s" : "") }' "$results/$name.lines"
  if grep -qv " passed " "$results/$name.lines"; then
    status=1
    grep -v " passed " "$results/$name.lines" | while read -r _ run _; do
      echo "  failed run $run:"
      tail -n 20 "$results/$name.$run.out" | sed 's/^/    /'
    done
  fi
  if awk -v limit="$limit_s" '$5 != "none" && $5 + 0 > limit { found = 1 } END { exit !found }' "$results/$name.lines"; then
    status=1
  fi
done
# The worst frame of every run of every script, against the stall limit.
cat "$results"/*.lines | awk -v limit="$limit_s" '
  $5 != "none" && $5 + 0 > worst { worst = $5 + 0 }
  END { printf "target slowest_frame: %.2f s (%s) %s\n", worst, limit, (worst <= limit ? "met" : "missed") }'
exit "$status"
