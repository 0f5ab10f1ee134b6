#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UBSan on) and runs each of them for a while.
#
#   tests/fuzz/run.sh [--smoke] [--build-only] [--seconds N] [TARGET...]
#
# Targets: script_line script_check text container cipher digest identity (all
# when none named).
# Each runs N seconds (default 30; --smoke: 3). New inputs go to
# build/fuzz/corpus/<target>/, crashes to build/fuzz/artifacts/<target>/;
# the committed seeds in tests/fuzz/corpus/<target>/ are only read.
# Environment: CLANGXX (compiler), QM_SCRAMBLE_KEY (else the CMake default),
# QM_FUZZ_BUILD (build folder), QM_FUZZ_JOBS (targets run side by side).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${QM_FUZZ_BUILD:-$root/build/fuzz}
all_targets=(script_line script_check text container cipher digest identity)

seconds=30
build_only=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) seconds=3 ;;
    --build-only) build_only=1 ;;
    --seconds) seconds=$2; shift ;;
    --seconds=*) seconds=${1#*=} ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [ -f "$here/fuzz_$t.cpp" ] || { echo "run.sh: no target $t" >&2; exit 2; }
done

cxx=${CLANGXX:-}
if [ -z "$cxx" ]; then
  for c in clang++-14 clang++; do command -v "$c" >/dev/null && { cxx=$c; break; }; done
fi
[ -n "$cxx" ] || { echo "run.sh: clang++ not found" >&2; exit 1; }

# build_config.h, as CMake would generate it.
key=${QM_SCRAMBLE_KEY:-$(sed -n 's/^set(QM_SCRAMBLE_KEY "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")}
[ ${#key} -eq 46 ] || { echo "run.sh: scramble key must be 46 characters" >&2; exit 1; }
mkdir -p "$out/generated" "$out/obj"
escaped=$(printf '%s' "$key" | sed 's/[&|\\]/\\&/g')
sed "s|@QM_SCRAMBLE_KEY@|$escaped|" "$root/cmake/build_config.h.in" >"$out/generated/build_config.h.new"
if cmp -s "$out/generated/build_config.h.new" "$out/generated/build_config.h"; then
  rm "$out/generated/build_config.h.new"
else
  mv "$out/generated/build_config.h.new" "$out/generated/build_config.h"
fi

# The portable sources the targets need (qm_portable, native file layer).
core=(base/text.cpp base/wipe.cpp script/macros.cpp script/script_line.cpp script/script_check.cpp script/volume_root.cpp
      protect/container_format.cpp protect/DataFile.cpp protect/container_file_posix.cpp
      protect/cast256.cpp protect/cfb8.cpp protect/sha1.cpp protect/md5.cpp
      protect/base64.cpp protect/string_cipher.cpp protect/digest_text.cpp
      identity/addresses.cpp identity/adapter_text.cpp identity/disk_serial.cpp)

# The library's messages are GBK bytes. clang before 17 knows no execution
# character set but UTF-8; that changes nothing for sources that are ASCII
# only, which the code compiled here has to be then.
charset=(-finput-charset=UTF-8 -fexec-charset=GBK)
if ! echo 'int x;' | "$cxx" "${charset[@]}" -x c++ -fsyntax-only - 2>/dev/null; then
  charset=(-finput-charset=UTF-8)
  for f in "${core[@]}" tests/fuzz/*.cpp tests/fuzz/*.h; do
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$root/$f"; then
      echo "run.sh: $f is not ASCII and $cxx cannot compile it to GBK" >&2
      exit 1
    fi
  done
fi

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer "${charset[@]}" -Wall -Wextra
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I"$root" -I"$out/generated")

openssl=()
if echo '#include <openssl/evp.h>' | "$cxx" -x c++ -fsyntax-only - 2>/dev/null; then
  openssl=(-DQM_FUZZ_OPENSSL -lcrypto)
fi

# Rebuilds an object when its source, a header of the tree or the flags
# are newer than it.
stamp="$out/obj/flags"
echo "$cxx ${flags[*]}" >"$stamp.new"
cmp -s "$stamp.new" "$stamp" && rm "$stamp.new" || mv "$stamp.new" "$stamp"
objects=()
for src in "${core[@]}"; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ "$root/$src" -nt "$obj" ] || [ "$stamp" -nt "$obj" ] || \
     [ -n "$(find "$root/base" "$root/script" "$root/protect" "$root/identity" "$out/generated" -name '*.h' -newer "$obj" -print -quit)" ]; then
    echo "compile $src"
    "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$root/$src" -o "$obj"
  fi
done

for t in "${targets[@]}"; do
  echo "link fuzz_$t"
  extra=()
  [ "$t" = digest ] && extra=("${openssl[@]}")
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/fuzz_$t.cpp" "${objects[@]}" "${extra[@]}" -o "$out/fuzz_$t"
done
[ $build_only -eq 1 ] && exit 0

# Runs one target; its log goes to build/fuzz/<target>.log.
run_target() {
  local t=$1 dict=()
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  echo "run fuzz_$t for ${seconds}s"
  if "$out/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
       -artifact_prefix="$out/artifacts/$t/" "$out/corpus/$t" "$here/corpus/$t" >"$out/$t.log" 2>&1; then
    echo "fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$out/$t.log" | awk '{print $2}') runs, no failure"
  else
    echo "fuzz_$t FAILED; log: $out/$t.log, inputs: $out/artifacts/$t/" >&2
    tail -n 30 "$out/$t.log" >&2
    return 1
  fi
}

failed=0
jobs=${QM_FUZZ_JOBS:-1}
if [ "$jobs" -le 1 ]; then
  for t in "${targets[@]}"; do run_target "$t" || failed=1; done
else
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    rm -f "$out/$t.failed"
    (run_target "$t" || touch "$out/$t.failed") &
  done
  wait
  for t in "${targets[@]}"; do [ ! -e "$out/$t.failed" ] || failed=1; done
fi
exit $failed
