#!/usr/bin/env bash
# The layering check must catch each kind of wrong include in a small tree.
set -uo pipefail
check=$1
tree=$(mktemp -d); trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{base,frame,protect,script,driver}
printf '#include "base/b.h"\n#include <windows.h>\n' >"$tree/frame/f_win32.h"
printf '#include "base/b.h"\n' >"$tree/protect/ok.cpp"
printf '#pragma once\n' >"$tree/base/b.h"
"$check" "$tree" >/dev/null 2>&1 || { echo "a sound tree was refused"; exit 1; }

printf '#include "script/s.h"\n' >"$tree/base/up.h"                 # upward
printf '#include <Windows.h>\n' >"$tree/protect/portable.cpp"         # Windows header
printf '#include "frame/f_win32.h"\n' >"$tree/script/portable.cpp"   # frame/ in portable code
printf '#include "include/qmComm.h"\n' >"$tree/protect/exports.cpp"  # public header
printf '#include "base/b.h"\n' >"$tree/driver/d.c"                    # out of the driver
out=$("$check" "$tree" 2>&1) && { echo "a broken tree passed"; exit 1; }
for expected in "base/up.h (floor 0) includes script/s.h" "protect/portable.cpp is portable but includes <Windows.h>" \
    "script/portable.cpp is portable but includes frame/f_win32.h" "protect/exports.cpp is portable but includes include/qmComm.h" \
    "driver/d.c includes base/b.h" "5 include(s)"; do
  grep -qF "$expected" <<<"$out" || { echo "missing: $expected"; echo "$out"; exit 1; }
done
echo "every kind of wrong include was caught"
