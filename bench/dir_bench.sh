#!/bin/bash
# GetDirSize against "cmd /c dir /s" and DelDirectory against
# "cmd /c rd /s /q" under Wine, on trees of 20,000 files in 1,000 folders
# in the prefix's C:\qmbench-dir (see dir_bench_win32.cpp).
#   bench/dir_bench.sh WIN32_BUILD_DIR
# WIN32_BUILD_DIR is a cross build that holds bin/bench_dir.exe and
# bin/qmComm.dll; its Wine prefix is used and its server started.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 WIN32_BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
prefix_dir=$build
. "$here/../cmake/wine-env"

"$here/../cmake/wine-server" start "$build"
folder="$WINEPREFIX/drive_c/qmbench-dir"
rm -rf "$folder"
trap 'rm -rf "$folder"' EXIT
"$here/../cmake/wine-run" "$build/bin/bench_dir.exe" 'C:\qmbench-dir' | tr -d '\r'
