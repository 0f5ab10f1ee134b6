#!/usr/bin/env bash
# Runs the demo script through qmComm.dll under Wine: once as a plain script,
# once packed into a container with qmpack. Called by `make demo`.
#   run-demo.sh HOST_BUILD WIN32_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
demo=$win/wine/drive_c/qmdemo
export WINEPREFIX=$win/wine

rm -rf "$demo"
mkdir -p "$demo"
cp -r "$root/examples/RaceGame" "$demo/RaceGame"
# Scripts and registry files are ANSI text in the system code page (GBK),
# with CR LF line ends.
iconv -f UTF-8 -t GBK "$root/examples/demo.txt" | sed 's/$/\r/' > "$demo/RaceGame/setup.txt"
iconv -f UTF-8 -t GBK "$root/examples/RaceGame/race.reg" | sed 's/$/\r/' > "$demo/RaceGame/race.reg"
"$host/bin/qmpack" create "$demo/RaceGame/setup.dat" -s Main -f Scripts="$demo/RaceGame/setup.txt"

run() {
  "$root/cmake/wine-run" "$win/bin/qmrun.exe" \
    --game-dir 'C:\qmdemo\RaceGame\' --game-exe 'C:\qmdemo\RaceGame\race.exe' \
    --vcd 'C:\Tools\daemon.exe -mount 0,"%s"' "$1"
}

echo "=== plain script: setup.txt (found beside the game program)"
run setup.txt
echo
echo "=== what it left: the game folder and the registry"
(cd "$demo/RaceGame" && find . | sort)
"$root/cmake/wine-run" reg query 'HKCU\Software\qmdemo' /s 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | sed '/^$/d'
rm -rf "$demo/RaceGame/Save"
echo
echo "=== the same script packed into a container: setup.dat"
"$host/bin/qmpack" list "$demo/RaceGame/setup.dat"
run 'C:\qmdemo\RaceGame\setup.dat'
"$root/cmake/wine-run" reg delete 'HKCU\Software\qmdemo' /f >/dev/null 2>&1 || true
