#!/usr/bin/env bash
# commands.sh PROGRAM SCRIPT WORKDIR CHECKER PROJECT_CHECKER STANDIN_DIR:
# run_script.sh with the NDI stand-in runtime (NDI_LIB_DIR), then the
# log's lines of the picks, screens, search, edits, NDI statistics and the
# viewer (its key masked), the exported video (ffprobe) and still
# (exrheader), and the saved project (PROJECT_CHECKER).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
script=$2
work=$3
checker=$4
project_checker=$5
standin=$6

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ -f $standin/libndi.so.6 ]] || fail "no stand-in runtime in $standin"
for peer in ffprobe exrheader; do
  command -v "$peer" >/dev/null || fail "$peer is missing (scripts/setup installs it)"
done

fixture=$work.fixture
rm -rf "$fixture"
mkdir -p "$fixture"
launcher=$fixture/tarnis-with-ndi
printf '#!/usr/bin/env bash\nexport NDI_LIB_DIR=%q TN_NDI_STANDIN_LOG=%q\nexec %q "$@"\n' \
  "$standin" "$fixture/ndi.log" "$program" >"$launcher"
chmod +x "$launcher"

bash "$here/run_script.sh" "$launcher" "$script" "$work" "$checker"
code=$?
[[ $code == 0 ]] || exit $code
log=$work/log.txt

grep -q "pickfixture LED Par 54x3W: pixel [0-9]*,[0-9]* -> \[" "$log" || fail "no pickfixture line with a pick"
grep -q "pick at [0-9]*,[0-9]* of " "$log" || fail "no pick at line"
screens=$(grep -c "autotest screen '.*': Gauze input" "$log")
[[ $screens -ge 8 ]] || fail "$screens autotest screen lines, expected the 7 screens and the picked one"
grep -q "objfind loa phai: \[[0-9]" "$log" || fail "no objfind line with a path"
grep -q 'edits: .*"paint":\[255,0,0\]' "$log" || fail "no edits line with the paint"
sent=$(sed -n "s/.*ndistats 0 'Test Out': sent \([0-9]*\) .*/\1/p" "$log" | tail -n 1)
[[ -n $sent && $sent -gt 0 ]] || fail "ndistats: nothing sent"
remote_line=$(grep 'tarnis::app: remote: \[' "$log" | tail -n 1)
[[ $remote_line == *'k=***'* ]] || fail "no remote line with the masked key"
[[ $remote_line == *k3y* ]] && fail "the viewer key reached the remote line"

probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$work/out.mp4")
[[ $probe == "h264,320,240,10" ]] || fail "out.mp4: $probe, expected h264,320,240,10"
exrheader "$work/s.exr" | grep -q "dataWindow.*(0 0) - (63 35)" || fail "s.exr is not 64 x 36"

"$project_checker" "$work/p.tarnis.json" || fail "the saved project"
echo "ok: commands checks"
