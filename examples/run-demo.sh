#!/usr/bin/env bash
# Runs the demo script through qmComm.dll under Wine: once as a plain script,
# once packed into a container with qmpack. Called by `make demo`.
#   run-demo.sh HOST_BUILD WIN32_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
demo=$win/wine/drive_c/qmdemo

rm -rf "$demo"
mkdir -p "$demo"
cp -r "$root/examples/RaceGame" "$demo/RaceGame"
# Scripts are ANSI text in the system code page (GBK).
iconv -f UTF-8 -t GBK "$root/examples/demo.txt" > "$demo/RaceGame/setup.txt"
"$host/bin/qmpack" create "$demo/RaceGame/setup.dat" -s Main -f Scripts="$demo/RaceGame/setup.txt"

run() {
  "$root/cmake/wine-run" "$win/bin/qmrun.exe" \
    --game-dir 'C:\qmdemo\RaceGame\' --game-exe 'C:\qmdemo\RaceGame\race.exe' \
    --vcd 'C:\Tools\daemon.exe -mount 0,"%s"' "$1"
}

echo "=== plain script: setup.txt (found beside the game program)"
run setup.txt
echo
echo "=== the same script packed into a container: setup.dat"
"$host/bin/qmpack" list "$demo/RaceGame/setup.dat"
run 'C:\qmdemo\RaceGame\setup.dat'
