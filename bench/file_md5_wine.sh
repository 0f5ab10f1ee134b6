#!/bin/bash
# GetFileMD5 of a 1 GiB file under Wine against md5sum of the same file,
# both reading from the page cache; best of three runs each.
#   bench/file_md5_wine.sh WIN32_BUILD_DIR [SIZE_MIB]
# WIN32_BUILD_DIR is a cross build that holds bin/bench_file_md5.exe and
# bin/qmComm.dll; its Wine prefix is used and its server started.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 WIN32_BUILD_DIR [SIZE_MIB]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
size_mib=${2:-1024}
prefix_dir=$build
. "$here/../cmake/wine-env"

"$here/../cmake/wine-server" start "$build"
folder="$WINEPREFIX/drive_c/qmbench"
file="$folder/file.bin"
mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT
head -c "$((size_mib << 20))" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

best() { sort -n | head -1; }
md5sum_digest=$(md5sum "$file" | cut -c1-32)
md5sum_seconds=$(for _ in 1 2 3; do
  start=$(date +%s.%N); md5sum "$file" >/dev/null; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
done | best)

ours=$(for _ in 1 2 3; do "$here/../cmake/wine-run" "$build/bin/bench_file_md5.exe" 'C:\qmbench\file.bin'; done)
ours_digest=$(echo "$ours" | head -1 | cut -d' ' -f1)
ours_seconds=$(echo "$ours" | cut -d' ' -f2 | tr -d '\r' | best)

[ "$ours_digest" = "$md5sum_digest" ] || { echo "digests differ: $ours_digest vs $md5sum_digest" >&2; exit 1; }
mib_s() { awk -v n="$size_mib" -v s="$1" 'BEGIN { printf "%.1f", n / s }'; }
printf 'md5sum:     %s s (%s MiB/s)\n' "$md5sum_seconds" "$(mib_s "$md5sum_seconds")"
printf 'GetFileMD5: %s s (%s MiB/s)\n' "$ours_seconds" "$(mib_s "$ours_seconds")"
awk -v m="$md5sum_seconds" -v o="$ours_seconds" 'BEGIN { printf "ratio (GetFileMD5 / md5sum, throughput): %.2f\n", m / o }'
