#!/bin/sh
# dialogs_live.sh BUILD_DIR PROGRAM.exe [ARGS...]
# Runs a test program whose dialogs need a real display: starts Xvfb on a
# free display, a Wine prefix of its own (BUILD_DIR/wine-x11, so that the
# other tests keep their display-less prefix), runs the program there with
# QM_LIVE_DISPLAY=1, then ends that prefix's wineserver and Xvfb by its pid.
set -eu
[ $# -ge 2 ] || { echo "usage: dialogs_live.sh BUILD_DIR PROGRAM.exe [ARGS...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
cmake_dir=$(cd "$(dirname "$0")/../../cmake" && pwd)
work=$(mktemp -d)
xvfb_pid=

export WINEPREFIX="$build/wine-x11"
cleanup() {
  "$cmake_dir/wine-server" stop "$build" || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP INT TERM

# -displayfd: Xvfb takes the first free display number and writes it out
# once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "dialogs_live: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY QM_LIVE_DISPLAY=1
echo "dialogs_live: Xvfb on $DISPLAY (pid $xvfb_pid), prefix $WINEPREFIX"

"$cmake_dir/wine-server" start "$build"
# No window manager runs on Xvfb: Wine draws the frames and captions itself,
# with its own Marlett for the caption buttons.
prefix_dir=$build
. "$cmake_dir/wine-env"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$fonts/marlett.ttf" ]; then
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi

status=0
"$cmake_dir/wine-run" "$@" || status=$?
exit $status
