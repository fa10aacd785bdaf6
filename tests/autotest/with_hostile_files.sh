#!/usr/bin/env bash
# with_hostile_files.sh PROGRAM SCRIPT WORKDIR CHECKER: run_script.sh on
# SCRIPT with its @FIXTURE@ paths naming files made here: a 5760 x 1080 PNG
# map of three coloured walls (Debian's ffmpeg draws it) and a WAV at 1 Hz
# whose 7200 frames declare two hours (python3 writes it). In CI (CI set) a
# missing ffmpeg fails the test, elsewhere it is skipped.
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
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=black:s=5760x1080 -frames:v 1 \
  -vf "drawbox=x=40:y=40:w=1840:h=1000:c=0xE01E1E:t=fill,drawbox=x=1960:y=40:w=1840:h=1000:c=0x1EC83C:t=fill,drawbox=x=3880:y=40:w=1840:h=1000:c=0x325AE6:t=fill" \
  "$fixture/walls.png" || { echo "FAIL: ffmpeg could not draw the map" >&2; exit 1; }
python3 - "$fixture/one_hertz.wav" <<'PY' || { echo "FAIL: python3 could not write the WAV" >&2; exit 1; }
import struct, sys
frames, rate, channels = 7200, 1, 2
data = struct.pack("<h", 1000) * (frames * channels)
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
    "<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) + b"data" + struct.pack("<I", len(data))
open(sys.argv[1], "wb").write(header + data)
PY

sed "s|@FIXTURE@|$fixture|g" "$script" >"$fixture/$(basename "$script")"
cp "${script%.txt}.checks" "$fixture/"
exec bash "$here/run_script.sh" "$program" "$fixture/$(basename "$script")" "$work" "$checker"
