#!/bin/sh
# release_files.sh DIR OBJDUMP OBJCOPY ADDR2LINE NM: the release files in DIR
# carry no debug information of their own, name their debug file in
# .gnu_debuglink with its CRC, and that file resolves addresses: an export
# of qmComm.dll (found through the stripped file's export table) and each
# tool's main to their source lines. That the stripped files load and run
# is shown by the tests that use them under Wine.
set -u
dir=$1 objdump=$2 objcopy=$3 addr2line=$4 nm=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The 4 bytes of CRC-32 (little-endian) of a file, as the gzip trailer holds it.
crc() { gzip -c "$1" | tail -c8 | head -c4 | od -An -tx1 | tr -d ' \n'; }

for file in qmComm.dll qmrun.exe qmpack.exe; do
  path=$dir/$file
  debug=$path.debug
  [ -f "$path" ] && [ -f "$debug" ] || { fail "$file or $file.debug missing"; continue; }
  if "$objdump" -h "$path" | grep -q ' \.debug_'; then fail "$file still has debug sections"; fi
  "$nm" "$path" 2>&1 | grep -q 'no symbols' || fail "$file still has a symbol table"
  "$objdump" -h "$debug" | grep -q ' \.debug_info ' || fail "$file.debug has no .debug_info"

  "$objcopy" --dump-section .gnu_debuglink="$work/link" "$path" "$work/copy" 2>/dev/null ||
    { fail "$file has no .gnu_debuglink"; continue; }
  name=$(tr -d '\000' < "$work/link" | head -c $((${#file} + 6)))
  [ "$name" = "$file.debug" ] || fail "$file links to '$name'"
  linked_crc=$(tail -c4 "$work/link" | od -An -tx1 | tr -d ' \n')
  [ "$linked_crc" = "$(crc "$debug")" ] || fail "$file: CRC in .gnu_debuglink does not match $file.debug"
done

# RunGameCfg's address from the stripped DLL's export table.
exports=$("$objdump" -p "$dir/qmComm.dll")
base=$(echo "$exports" | awk '$1 == "ImageBase" {print $2}')
index=$(echo "$exports" | sed -n 's/^\s*\[ *\([0-9]*\)\] RunGameCfg$/\1/p')
rva=$(echo "$exports" | sed -n "s/^\s*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA$/\1/p")
if [ -z "$base" ] || [ -z "$index" ] || [ -z "$rva" ]; then
  fail "RunGameCfg not found in the export table of qmComm.dll"
else
  where=$("$addr2line" -f -e "$dir/qmComm.dll.debug" "$(printf '0x%x' $((0x$base + 0x$rva)))")
  echo "RunGameCfg: $where" | tr '\n' ' '; echo
  echo "$where" | head -1 | grep -q '^RunGameCfg' || fail "qmComm.dll.debug names '$where' at RunGameCfg"
  echo "$where" | grep -q 'script/Scripts_win32\.cpp:[0-9]' || fail "qmComm.dll.debug gives no source line for RunGameCfg"

fi

for tool in qmrun qmpack; do
  main=$("$nm" "$dir/$tool.exe.debug" | awk '$3 == "_main" {print $1}')
  where=$("$addr2line" -e "$dir/$tool.exe.debug" "0x$main")
  echo "$tool main: $where"
  case $where in
    *tools/$tool*.cpp:[0-9]*) ;;
    *) fail "$tool.exe.debug resolves main to '$where'" ;;
  esac
done

[ $failures -eq 0 ] && echo "release files: all checks passed"
exit $((failures > 0))
