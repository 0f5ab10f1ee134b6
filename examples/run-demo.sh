#!/usr/bin/env bash
# Runs the demo script through qmComm.dll under Wine: once as a plain script,
# once packed into a container with qmpack. Called by `make demo`.
#   run-demo.sh HOST_BUILD WIN32_BUILD
# The demo lays out a suite folder as the suite ships it: qmrun.exe and
# qmComm.dll with the companion stand-ins beside them, and the manager's
# settings container Data\Corvath.dat.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
demo=$win/wine/drive_c/qmdemo
suite=$demo/Quorindel
export WINEPREFIX=$win/wine

rm -rf "$demo"
mkdir -p "$demo" "$suite/Data"
cp -r "$root/examples/RaceGame" "$demo/RaceGame"
cp -r "$root/examples/Server" "$demo/Server"
cp "$win/bin/qmrun.exe" "$win/bin/qmComm.dll" "$win"/bin/companions/* "$suite/"
"$host/bin/qmpack" create "$suite/Data/Corvath.dat" -s Main \
  -t FixSvrIP=127.0.0.1 -t FixUser=demo -t FixPass=demo-password -b bBackUpdate=0
# Scripts and registry files are ANSI text in the system code page (GBK),
# with CR LF line ends.
iconv -f UTF-8 -t GBK "$root/examples/demo.txt" | sed 's/$/\r/' > "$demo/RaceGame/setup.txt"
iconv -f UTF-8 -t GBK "$root/examples/RaceGame/race.reg" | sed 's/$/\r/' > "$demo/RaceGame/race.reg"
"$host/bin/qmpack" create "$demo/RaceGame/setup.dat" -s Main -f Scripts="$demo/RaceGame/setup.txt"

run() {
  "$root/cmake/wine-run" "$suite/qmrun.exe" \
    --game-dir 'C:\qmdemo\RaceGame\' --game-exe 'C:\qmdemo\RaceGame\race.exe' \
    --vcd 'C:\Tools\daemon.exe -mount 0,"%s"' "$1"
}

echo "=== plain script: setup.txt (found beside the game program)"
run setup.txt
echo
echo "=== what it left: the game folder and the registry"
(cd "$demo/RaceGame" && find . | sort)
echo "race.ini, as updatefile brought it from C:\qmdemo\Server\RaceGame:"
sed 's/^/    /' "$demo/RaceGame/race.ini"
"$root/cmake/wine-run" reg query 'HKCU\Software\qmdemo' /s 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | sed '/^$/d'
echo
echo "=== the shortcut made by createlnk, read back: C:\qmdemo\RaceGame\赛车.lnk"
"$root/cmake/wine-run" "$win/bin/showlnk.exe" 'C:\qmdemo\RaceGame\赛车.lnk' | tr -d '\r'
echo
echo "=== what the installer stand-in noted: C:\qmdemo\Quorindel\Vantrel.log"
iconv -f GBK -t UTF-8 "$suite/Vantrel.log" | tr -d '\r'
echo
echo "=== the suite folder and its settings container"
(cd "$suite" && find . | sort)
"$host/bin/qmpack" list "$suite/Data/Corvath.dat"
rm -rf "$demo/RaceGame/Save"
echo
echo "=== the same script packed into a container: setup.dat"
"$host/bin/qmpack" list "$demo/RaceGame/setup.dat"
run 'C:\qmdemo\RaceGame\setup.dat'
"$root/cmake/wine-run" reg delete 'HKCU\Software\qmdemo' /f >/dev/null 2>&1 || true
