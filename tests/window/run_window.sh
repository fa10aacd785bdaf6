#!/usr/bin/env bash
# run_window.sh CASE PROGRAM WORKDIR: starts the program as a user would and
# checks its exit code and log.
#   no_display        SDL's x11 driver and no DISPLAY: exit 1, no relaunch.
#   no_display_at_all No driver asked for, and no X server (none named, or
#                     one named that is not there) nor Wayland: SDL falls back
#                     to its offscreen driver, and the program says there is
#                     no display, once and alone, and ends with 1 within
#                     seconds, no relaunch.
#   gl_too_old        Xvfb with Mesa capped at GL 3.3: the 4.5 context fails,
#                     one relaunch on "software" (which sees the tried list
#                     "gl"), which fails too: exit 1.
#   opens_and_closes  Xvfb: the window opens and draws; SIGTERM (SDL's quit)
#                     closes it through the exit path: exit 0, prefs.json
#                     (App::on_exit) and imgui.ini (ImGui's shut-down, after
#                     at least one frame) written in the data folder.
#   closes_while_busy Xvfb: closed while an Open dialog waits for its user
#                     (a stand-in dialog program that never answers and has
#                     a helper of its own), a video file plays in the main
#                     comp and a video export runs: the program ends within
#                     a bound, and neither the dialog program, its helper
#                     nor any ffmpeg it started outlives it.
#   closes_during_first_build
#                     Xvfb: a model whose show takes seconds to build (made
#                     by SLOW_MODEL, the fourth argument) is opened, and the
#                     quit comes once it was read, while its first build
#                     runs on the interface thread: the build stops between
#                     its steps, the program ends within the same bound, and
#                     the exit save names the model.
set -uo pipefail
with_xvfb=$(cd "$(dirname "$0")/../support" && pwd)/with_xvfb.sh
case_name=$1
program=$2
work=$3
slow_model=${4:-}

rm -rf "$work"
mkdir -p "$work/data"
log=$work/log.txt
export TN_CONFIG_DIR=$work/data SDL_AUDIODRIVER=dummy
unset TN_GL_BACKEND TN_TRIED_BACKENDS LIBGL_ALWAYS_SOFTWARE MESA_GL_VERSION_OVERRIDE

fail() {
  echo "FAIL: $*" >&2
  echo "---- log" >&2
  cat "$log" >&2
  exit 1
}

need_xvfb() {
  if ! command -v Xvfb >/dev/null; then
    if [[ -n "${CI:-}" ]]; then
      echo "Xvfb is missing" >&2
      exit 1
    fi
    echo "Xvfb is missing: skipped" >&2
    exit 77
  fi
}

count() { grep -c -- "$1" "$log"; }

# The sample stage starts the Art-Net and sACN listeners, whose multicast
# joins would reach the machine's networks: such a run gets a network
# namespace of its own (X then talks over that namespace's sockets).
need_netns() {
  if unshare -n true 2>/dev/null; then
    netns=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    netns=(unshare -rn)
  elif [[ -n "${CI:-}" ]]; then
    echo "no private network namespace (unshare -n, unshare -rn)" >&2
    exit 1
  else
    echo "no private network namespace: skipped" >&2
    exit 77
  fi
}

case $case_name in
  no_display)
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$program" >"$log" 2>&1
    code=$?
    [[ $code == 1 ]] || fail "exit code $code, expected 1"
    grep -q "x11 not available" "$log" || fail "no 'x11 not available'"
    grep -q "app stopped: x11 not available" "$log" || fail "the failure was not logged"
    [[ $(count "opening again") == 0 ]] || fail "relaunched"
    ;;
  no_display_at_all)
    for display in unset :4711; do
      [[ $display == unset ]] && drop=(-u DISPLAY) || drop=(DISPLAY=$display)
      [[ -e /tmp/.X11-unix/X${display#:} ]] && fail "an X server listens at $display"
      started=$SECONDS
      # Without XDG_RUNTIME_DIR too, as in a plain ssh session: the Wayland
      # client library must not get to print its own error first.
      env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "${drop[@]}" timeout -k 5 60 "$program" \
        >"$log" 2>&1
      code=$?
      took=$((SECONDS - started))
      [[ $code == 1 ]] || fail "DISPLAY $display: exit code $code, expected 1"
      ((took <= 20)) || fail "DISPLAY $display: ended after ${took} s"
      [[ $(count "Không có màn hình để mở cửa sổ: không kết nối được X server hay Wayland") == 1 ]] ||
        fail "DISPLAY $display: the message that there is no display is not said exactly once"
      [[ $(count "XDG_RUNTIME_DIR") == 0 ]] || fail "DISPLAY $display: another program's error comes first"
      [[ $(count "error") == 0 ]] || fail "DISPLAY $display: an error line besides the message"
      [[ $(count "opening again") == 0 ]] || fail "DISPLAY $display: relaunched"
      [[ $(count "window created") == 0 ]] || fail "DISPLAY $display: a window was made"
    done
    ;;
  gl_too_old)
    need_xvfb
    # The program's own exit code, kept apart from the X server's start-up.
    # SDL is held to its X11 driver: a child that could not reach the X
    # server would otherwise go on to SDL's other drivers (an invisible
    # offscreen one) and fail for a reason that hides the lost server. A
    # hang still shows its log: the run gets less time than CTest gives the
    # test.
    timeout -k 5 100 bash "$with_xvfb" env SDL_VIDEODRIVER=x11 MESA_GL_VERSION_OVERRIDE=3.3 \
      bash -c '"$0" >"$1" 2>&1; echo $? >"$2"' "$program" "$log" "$work/code"
    code=$(cat "$work/code" 2>/dev/null || echo "none")
    [[ $code == 1 ]] || fail "exit code $code, expected 1"
    [[ $(count "opening again with") == 1 ]] || fail "expected exactly one relaunch"
    grep -q "graphics failed (OpenGL: .*); opening again with software" "$log" || fail "relaunch line"
    grep -q "graphics back end software (tried before: gl)" "$log" || fail "the child did not see TN_TRIED_BACKENDS=gl"
    [[ $(count "app stopped: OpenGL: ") == 2 ]] || fail "expected the parent's and the child's failure"
    ;;
  opens_and_closes)
    need_xvfb
    need_netns
    # shellcheck disable=SC2016
    "${netns[@]}" bash "$with_xvfb" bash -c '
      "$1" >"$2" 2>&1 &
      pid=$!
      for _ in $(seq 1800); do
        grep -q "first frame drawn" "$2" && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
      done
      # Drawn once (the GUI has read its settings, so it writes them at its
      # end): the quit a window manager would send.
      kill -TERM $pid 2>/dev/null
      wait $pid
      echo $? >"$3"
    ' run "$program" "$log" "$work/code"
    code=$(cat "$work/code" 2>/dev/null || echo "none")
    [[ $code == 0 ]] || fail "exit code $code, expected 0"
    grep -q "tarnis::app: window created" "$log" || fail "no 'window created'"
    grep -q "giữ màn hình không ngủ: " "$log" || fail "no keep-awake line"
    grep -q "tarnis::app: first frame drawn" "$log" || fail "no frame was drawn"
    [[ -f $TN_CONFIG_DIR/prefs.json ]] || fail "prefs.json was not written at exit"
    [[ -f $TN_CONFIG_DIR/imgui.ini ]] || fail "imgui.ini was not written in the data folder"
    ! grep -q "recovered from an error" "$log" || fail "a frame failed"
    ;;
  closes_while_busy)
    need_xvfb
    need_netns
    command -v ffmpeg >/dev/null || fail "ffmpeg is missing"
    bin=$work/bin
    mkdir -p "$bin"
    # The dialog: its own id and its helper's, then a wait for nothing.
    cat >"$bin/zenity" <<EOF
#!/bin/sh
sleep 600 &
echo "\$\$ \$!" >"$work/dialog.part"
mv "$work/dialog.part" "$work/dialog.pids"
wait
EOF
    chmod +x "$bin/zenity"
    clip=$work/clip.mp4
    ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=25:duration=30 -pix_fmt yuv420p "$clip" ||
      fail "could not make the clip"
    cat >"$work/script.txt" <<EOF
source video $clip
dialog open
export video $work/out.mp4 320 180 30 1 0
wait 600
EOF
    # From the window's close to the process's end: about 0.3 s on this
    # machine at a load of 35 on 8 cores, where a dialog left waiting held
    # it 13 s or more. The quit itself waits for the frame being drawn,
    # seconds on the software rasteriser under such load: that whole wait
    # is bounded only against a hang.
    bound_ms=3000
    whole_bound_ms=60000
    # shellcheck disable=SC2016
    "${netns[@]}" bash "$with_xvfb" env PATH="$bin:$PATH" bash -c '
      "$1" --autotest "$2" >"$3" 2>&1 &
      pid=$!
      for _ in $(seq 1800); do
        [[ -f $4/dialog.pids ]] && grep -q "render started" "$3" && grep -q "video .*: 320x180 at" "$3" && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
      done
      sleep 1
      started=$(date +%s%3N)
      kill -TERM $pid 2>/dev/null
      wait $pid
      echo $? >"$4/code"
      ended=$(date +%s%3N)
      echo $((ended - started)) >"$4/whole_ms"
      closing=$(grep -m1 "tarnis::app: window closing" "$3" | cut -d" " -f1)
      [[ -n $closing ]] && echo $((ended - $(date -d "$closing" +%s%3N))) >"$4/took_ms"
    ' run "$program" "$work/script.txt" "$log" "$work"
    code=$(cat "$work/code" 2>/dev/null || echo "none")
    took=$(cat "$work/took_ms" 2>/dev/null || echo "none")
    whole=$(cat "$work/whole_ms" 2>/dev/null || echo "none")
    echo "ended $took ms after the window closed, $whole ms after the quit"
    [[ -f $work/dialog.pids ]] || fail "the dialog program never started"
    grep -q "render started" "$log" || fail "the export did not start"
    grep -q "video .*: 320x180 at" "$log" || fail "the video did not play"
    [[ $code == 0 ]] || fail "exit code $code, expected 0"
    [[ $took =~ ^[0-9]+$ ]] && ((took <= bound_ms)) || fail "the end took $took ms after the close, more than $bound_ms"
    [[ $whole =~ ^[0-9]+$ ]] && ((whole <= whole_bound_ms)) || fail "the quit took $whole ms"
    ! grep -q "handed to the reaper\|did not stop within" "$log" || fail "a thread outlived its bound"
    # Nothing the program started runs on: the dialog, its helper, ffmpeg.
    read -r dialog helper <"$work/dialog.pids"
    for p in $dialog $helper; do
      state=$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)
      [[ -z $state || $state == Z ]] || fail "process $p of the dialog still runs"
    done
    ! pgrep -f -- "$clip" >/dev/null || fail "an ffmpeg of the video still runs"
    ;;
  closes_during_first_build)
    need_xvfb
    need_netns
    model=$work/slow.skp
    "$slow_model" "$model" || fail "could not write the model"
    bound_ms=3000
    whole_bound_ms=60000
    # The end's own steps are logged at debug level: the run prints them.
    # shellcheck disable=SC2016
    "${netns[@]}" bash "$with_xvfb" env SPDLOG_LEVEL=info,tarnis::app=debug,tarnis=debug bash -c '
      "$1" "$2" >"$3" 2>&1 &
      pid=$!
      # The line the interface thread logs as the read model arrives, just
      # before it builds the show.
      for _ in $(seq 6000); do
        grep -q "Đã đọc SKP" "$3" && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.02
      done
      started=$(date +%s%3N)
      kill -TERM $pid 2>/dev/null
      wait $pid
      echo $? >"$4/code"
      ended=$(date +%s%3N)
      echo $((ended - started)) >"$4/whole_ms"
      closing=$(grep -m1 "tarnis::app: window closing" "$3" | cut -d" " -f1)
      [[ -n $closing ]] && echo $((ended - $(date -d "$closing" +%s%3N))) >"$4/took_ms"
    ' run "$program" "$model" "$log" "$work"
    code=$(cat "$work/code" 2>/dev/null || echo "none")
    took=$(cat "$work/took_ms" 2>/dev/null || echo "none")
    whole=$(cat "$work/whole_ms" 2>/dev/null || echo "none")
    echo "ended $took ms after the window closed, $whole ms after the quit"
    grep "end: \|window clos\|build of" "$log"
    grep -q "Đã đọc SKP" "$log" || fail "the model was never read"
    grep -q "the first build of .*slow.skp stopped" "$log" ||
      fail "the first build was not stopped by the close (it ended before the quit reached it?)"
    [[ $code == 0 ]] || fail "exit code $code, expected 0"
    [[ $took =~ ^[0-9]+$ ]] && ((took <= bound_ms)) || fail "the end took $took ms after the close, more than $bound_ms"
    [[ $whole =~ ^[0-9]+$ ]] && ((whole <= whole_bound_ms)) || fail "the quit took $whole ms"
    ! grep -q "handed to the reaper\|did not stop within" "$log" || fail "a thread outlived its bound"
    grep -q "slow.skp" "$TN_CONFIG_DIR/last_session.tarnis.json" || fail "the exit save does not name the model"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
