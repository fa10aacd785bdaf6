#!/usr/bin/env bash
# ndi_out.sh PROGRAM SCRIPT WORKDIR CHECKER PROJECT_WRITER STANDIN_DIR:
# run_script.sh with the program opening a project whose three NDI outputs
# send through the stand-in runtime (NDI_LIB_DIR), which logs every
# sender's life (TN_NDI_STANDIN_LOG); then that log is checked: each output
# created once, at least 20 frames each at its size and rate, and the
# camera output no faster than its 25 fps allow.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
script=$2
work=$3
checker=$4
writer=$5
standin=$6

[[ -f $standin/libndi.so.6 ]] || { echo "FAIL: no stand-in runtime in $standin" >&2; exit 1; }

# Beside the work folder, which run_script.sh empties first.
fixture=$work.fixture
rm -rf "$fixture"
mkdir -p "$fixture"
project=$fixture/show.tarnis.json
log=$fixture/ndi.log
"$writer" "$project" || { echo "FAIL: the project could not be written" >&2; exit 1; }

# run_script.sh starts PROGRAM with "--autotest SCRIPT" only: a launcher
# adds the runtime's folder, its log and the project.
launcher=$fixture/tarnis-with-ndi
printf '#!/usr/bin/env bash\nexport NDI_LIB_DIR=%q TN_NDI_STANDIN_LOG=%q\nexec %q "$@" %q\n' \
  "$standin" "$log" "$program" "$project" >"$launcher"
chmod +x "$launcher"

started=$(date +%s.%N)
bash "$here/run_script.sh" "$launcher" "$script" "$work" "$checker"
code=$?
ended=$(date +%s.%N)
[[ $code == 0 ]] || exit $code
[[ -s $log ]] || { echo "FAIL: the runtime logged nothing" >&2; exit 1; }

# name width height rate-numerator rate-denominator, one output a line.
awk -v seconds="$(awk "BEGIN { print $ended - $started }")" '
  BEGIN {
    want["tn-view"] = "640 360 30 1"
    want["tn-cam"] = "320 180 25 1"
    want["tn-comp"] = "640 360 30 1"
  }
  $1 == "create" { created[$2]++ }
  $1 == "frame" {
    frames[$2]++
    if (($3 " " $4 " " $5 " " $6) != want[$2]) { print "FAIL: " $0 " (want " want[$2] ")"; bad = 1 }
  }
  END {
    for (name in want) {
      printf "%s: created %d, %d frames\n", name, created[name], frames[name]
      if (created[name] != 1) { print "FAIL: " name " created " created[name] + 0 " times"; bad = 1 }
      if (frames[name] < 20) { print "FAIL: " name " sent " frames[name] + 0 " frames"; bad = 1 }
    }
    if (frames["tn-cam"] > 25 * seconds + 2) { print "FAIL: the camera sent faster than 25/s over " seconds " s"; bad = 1 }
    exit bad
  }' "$log" || { echo "---- runtime log" >&2; tail -n 40 "$log" >&2; exit 1; }
echo "ok: NDI outputs"
