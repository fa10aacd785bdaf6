#!/usr/bin/env bash
# resolume.sh PROGRAM SCRIPT WORKDIR CHECKER PROJECT_TOOL: run_script.sh with
# the program opening a project whose screens are linked to a generated
# Advanced Output set-up but hold stale rectangles; the follow must map them
# anew, which the project the script saves shows.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
script=$2
work=$3
checker=$4
tool=$5

# Beside the work folder, which run_script.sh empties first.
fixture=$work.fixture
rm -rf "$fixture"
mkdir -p "$fixture"
"$tool" write "$fixture" || { echo "FAIL: the project could not be written" >&2; exit 1; }

launcher=$fixture/tarnis-with-project
printf '#!/usr/bin/env bash\nexec %q "$@" %q\n' "$program" "$fixture/show.tarnis.json" >"$launcher"
chmod +x "$launcher"

bash "$here/run_script.sh" "$launcher" "$script" "$work" "$checker"
code=$?
[[ $code == 0 ]] || exit $code
"$tool" check "$work/out.tarnis.json" "$fixture/setup.xml"
