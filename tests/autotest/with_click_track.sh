#!/usr/bin/env bash
# with_click_track.sh PROGRAM SCRIPT WORKDIR CHECKER: run_script.sh with the
# program started on a click track (30 s at 120 BPM, the first downbeat at
# 0.1 s, louder on each bar's first beat) as its file argument. Debian's
# ffmpeg makes the track; in CI (CI set) a missing ffmpeg fails the test,
# elsewhere it is skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
script=$2
work=$3
checker=$4

if ! command -v ffmpeg >/dev/null; then
  if [[ -n "${CI:-}" ]]; then
    echo "FAIL: ffmpeg is missing" >&2
    exit 1
  fi
  echo "ffmpeg is missing: skipped" >&2
  exit 77
fi

# Beside the work folder, which run_script.sh empties first.
fixture=$work.fixture
rm -rf "$fixture"
mkdir -p "$fixture"
track=$fixture/click.wav
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc='if(lt(mod(t+1.9,0.5),0.02),(0.3+0.6*lt(mod(t+1.9,2),0.02))*sin(2*PI*1200*t),0)':s=44100:d=30" \
  -ac 2 "$track" || { echo "FAIL: ffmpeg could not make the click track" >&2; exit 1; }

# run_script.sh starts PROGRAM with "--autotest SCRIPT" only: a launcher
# adds the track after them.
launcher=$fixture/tarnis-with-track
printf '#!/usr/bin/env bash\nexec %q "$@" %q\n' "$program" "$track" >"$launcher"
chmod +x "$launcher"
exec bash "$here/run_script.sh" "$launcher" "$script" "$work" "$checker"
