#!/bin/bash
# make bench: each speed ratio of the library against its peer, measured in
# the same run. The DLL is timed inside bench/qmbench_win32.cpp under Wine;
# its peers are native (Crypto++, openssl) or cmd under the same Wine. Every
# round measures both sides, in turns alternating which goes first; each
# ratio is printed as the median of the rounds with the least and the
# greatest. The machine may be shared and noisy: read ratios, not times.
#   bench/run.sh NATIVE_BUILD WIN32_BUILD    (BENCH_ROUNDS, default 5)
# The trees and files live on tmpfs (/dev/shm), reached from Wine through a
# link in the prefix's drive_c, so that the disk does not add its noise.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 NATIVE_BUILD WIN32_BUILD" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
native=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
rounds=${BENCH_ROUNDS:-5}
prefix_dir=$win
. "$here/../cmake/wine-env"

"$here/../cmake/wine-server" start "$win"
shm=$(mktemp -d /dev/shm/qmbench.XXXXXX)
link="$WINEPREFIX/drive_c/qmbench"
cleanup() {
  rm -f "$link"
  rm -rf "$shm"
  "$here/../cmake/wine-server" stop "$win"
}
trap cleanup EXIT
rm -f "$link"
ln -s "$shm" "$link"

qmbench() { "$here/../cmake/wine-run" "$win/bin/qmbench.exe" "$@" | tr -d '\r'; }
# The value of one "name value" line of a measurement.
field() { awk -v k="$2" '$1 == k { print $2 }' <<<"$1"; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# 20,000 files of 100 bytes in 1,000 folders (50 folders of 19 subfolders
# each, and the 50 themselves); every fourth file and every fifth subfolder
# has a Chinese name.
make_tree() {
  local top sub folder i name content
  content=$(printf '%0100d' 0)
  for ((top = 0; top < 50; top++)); do
    for ((sub = -1; sub < 19; sub++)); do
      folder=$1/dir$top
      if ((sub >= 0)); then
        if ((sub % 5 == 0)); then folder+=/子目录$sub; else folder+=/sub$sub; fi
      fi
      mkdir -p "$folder"
      for ((i = 0; i < 20; i++)); do
        if ((i % 4 == 0)); then name=文件$i.dat; else name=file$i.dat; fi
        printf '%s' "$content" >"$folder/$name"
      done
    done
  done
}
tree_bytes=$((20000 * 100))

# The runner's scripts: N "set gamepath = x" lines as a plain script, a
# container and (for cmd) a batch file.
set_lines() { for ((i = 0; i < $1; i++)); do printf 'set gamepath = x\r\n'; done; }
mkdir "$shm/run"
set_lines 3500 >"$shm/run/plain.txt"
set_lines 7000 >"$shm/run/lines7000.txt"
{ printf '@echo off\r\n'; set_lines 3500; } >"$shm/run/bench.bat"
printf ';; nothing to do\r\n' >"$shm/run/tiny.txt"
"$native/bin/qmpack" create "$shm/run/c3500.dat" -f "Scripts=$shm/run/plain.txt"
"$native/bin/qmpack" create "$shm/run/c7000.dat" -f "Scripts=$shm/run/lines7000.txt"

echo "== native, Google Benchmark (our portable code built for x86-64 against OpenSSL and Crypto++)"
"$native/bin/bench_crypto" --benchmark_repetitions=3 --benchmark_min_time=0.2 --benchmark_color=false
echo

echo "== the DLL under Wine against its peers: $rounds rounds"
make_tree "$shm/template"
cp -a "$shm/template" "$shm/sized"
head -c $((1 << 30)) /dev/urandom >"$shm/file.bin"
md5_expected=$(md5sum "$shm/file.bin" | cut -c1-32)

# Every measurement as taken, for a second look: build/bench/bench-raw.log.
raw="$native/bench-raw.log"
: >"$raw"
declare -A samples
add() { samples[$1]+="$2 "; }
note() { printf 'round %d %s\n' "$round" "$(tr '\n' ' ' <<<"$*")" >>"$raw"; }
for ((round = 1; round <= rounds; round++)); do
  odd=$((round % 2))

  # EncryptBuf against Crypto++, native: throughput ratio. Three pairs a
  # round, being cheap.
  for ((pair = 0; pair < 3; pair++)); do
    if (((round + pair) % 2)); then ours=$(qmbench cipher 20); peer=$("$native/bin/bench_peer_cipher" 20)
    else peer=$("$native/bin/bench_peer_cipher" 20); ours=$(qmbench cipher 20); fi
    note "$ours $peer"
    add cipher "$(calc "$(field "$peer" CryptoPP) / $(field "$ours" EncryptBuf)")"
  done

  # GetFileMD5 of the cached 1 GiB file against openssl's in-memory MD5;
  # two pairs a round.
  speed() { openssl speed -elapsed -mr -seconds 1 -bytes 16384 -evp md5 2>/dev/null | awk -F: '$1 == "+F" { print $4 }'; }
  for ((pair = 0; pair < 2; pair++)); do
    if (((round + pair) % 2)); then ours=$(qmbench md5 'C:\qmbench\file.bin'); peer=$(speed)
    else peer=$(speed); ours=$(qmbench md5 'C:\qmbench\file.bin'); fi
    [ "$(awk '{ print $3 }' <<<"$ours")" = "$md5_expected" ] || { echo "GetFileMD5 gave another digest" >&2; exit 1; }
    note "$ours openssl $peer"
    add md5 "$(calc "$((1 << 30)) / $(field "$ours" GetFileMD5) / $peer")"
  done

  # GetDirSize against dir /s /a, less cmd's own start.
  out=$(qmbench dirsize 'C:\qmbench\sized' "$tree_bytes")
  note "$out"
  add dirsize "$(calc "$(field "$out" GetDirSize) / ($(field "$out" dir) - $(field "$out" cmd))")"

  # DelDirectory against rd /s /q on two copies of the tree.
  cp -a "$shm/template" "$shm/ours"
  cp -a "$shm/template" "$shm/theirs"
  out=$(qmbench deltree 'C:\qmbench\ours' 'C:\qmbench\theirs' $( ((odd)) || echo peer-first))
  note "$out"
  add deltree "$(calc "$(field "$out" DelDirectory) / ($(field "$out" rd) - $(field "$out" cmd))")"

  # RunGameCfg against a batch file run by cmd, and its growth with twice
  # the lines.
  out=$(qmbench runner 'C:\qmbench\run')
  note "$out"
  add runner "$(calc "($(field "$out" batch) - $(field "$out" cmd)) / $(field "$out" RunGameCfg)")"
  add runner2x "$(field "$out" RunGameCfg7000/3500)"
  add runstart "$(calc "1000 * $(field "$out" RunGameCfgStart)")"
  echo "round $round of $rounds done" >&2
done

summary() {
  local label=$1 target=$2
  tr ' ' '\n' <<<"${samples[$3]}" | grep . | sort -g |
    awk -v l="$label" -v t="$target" '{ v[NR] = $1 }
      END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-52s %8.3f  (%.3f-%.3f)  target %s\n", l, m, v[1], v[NR], t }'
}
echo "(each measurement: $raw)"
printf '%-52s %8s  %s\n' "ratio" median "(least-greatest)"
summary "EncryptBuf 48 KiB / Crypto++ CFB-8, throughput" ">= 1.2" cipher
summary "DelDirectory / rd /s /q (less cmd start), time" "<= 0.15" deltree
summary "RunGameCfg 3,500 lines vs cmd batch, times faster" ">= 30" runner
summary "RunGameCfg 7,000 / 3,500 lines, time" "<= 2.1" runner2x
summary "RunGameCfg fixed start (a one-line script), ms" "small" runstart
summary "GetFileMD5 1 GiB / openssl md5 16 KiB, throughput" ">= 1.1" md5
summary "GetDirSize / dir /s /a (less cmd start), time" "<= 0.05" dirsize
