#!/usr/bin/env bash
# restore_view.sh PROGRAM SAVE_SCRIPT OPEN_SCRIPT WORKDIR CHECKER: the view
# camera survives a restart. The first run (run_script.sh with SAVE_SCRIPT)
# moves the view and saves the project; the second starts the program with
# that project (OPEN_SCRIPT) and quits. Then the two pictures of the view and
# the project's camera before and after the second run are compared.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
save_script=$2
open_script=$3
work=$4
checker=$5

bash "$here/run_script.sh" "$program" "$save_script" "$work.first" "$checker"
code=$?
[[ $code == 0 ]] || exit $code

# Beside the work folders, which run_script.sh empties first.
fixture=$work.fixture
rm -rf "$fixture"
mkdir -p "$fixture"
cp "$work.first/show.tarnis.json" "$fixture/show.tarnis.json" || exit 1
launcher=$fixture/tarnis-with-project
printf '#!/usr/bin/env bash\nexec %q "$@" %q\n' "$program" "$fixture/show.tarnis.json" >"$launcher"
chmod +x "$launcher"

bash "$here/run_script.sh" "$launcher" "$open_script" "$work" "$checker"
code=$?
[[ $code == 0 ]] || exit $code

cp "$work.first/before.png" "$work/before.png"
cp "$work.first/show.tarnis.json" "$work/show.first.tarnis.json"
cp "$fixture/show.tarnis.json" "$work/show.after.tarnis.json"
"$checker" "$work" "$here/restore_view.checks" || { echo "FAIL: the view did not come back" >&2; exit 1; }
echo "ok: restore_view"
