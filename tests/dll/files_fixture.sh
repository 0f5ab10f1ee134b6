#!/bin/sh
# files_fixture.sh setup|cleanup WINEPREFIX
# What test_files needs that only the Unix side can make: symbolic links to
# folders outside a tree, a folder whose read-only bit Wine reports (chmod
# 555), a sparse 5 GiB file, and a drive letter Q: and a share
# \\qmfiles\share, each mapped to a folder of its own, so that the root
# refusals are tried on roots whose loss would cost nothing.
set -e
[ $# -eq 2 ] || { echo "usage: $0 setup|cleanup WINEPREFIX" >&2; exit 2; }
prefix=$2
root=$prefix/drive_c/qmtest/files-fixture

cleanup() {
  rm -f "$prefix/dosdevices/q:" "$prefix/dosdevices/unc/qmfiles/share"
  rmdir "$prefix/dosdevices/unc/qmfiles" 2>/dev/null || true
  [ -d "$root" ] && chmod -R u+w "$root"
  rm -rf "$root"
}

case $1 in
setup)
  cleanup
  for volume in drive share; do
    mkdir -p "$root/$volume/sub"
    echo marker >"$root/$volume/marker.txt"
    echo inner >"$root/$volume/sub/inner.txt"
  done
  ln -s "$root/drive" "$prefix/dosdevices/q:"
  mkdir -p "$prefix/dosdevices/unc/qmfiles"
  ln -s "$root/share" "$prefix/dosdevices/unc/qmfiles/share"

  links=$root/links
  mkdir -p "$links/tree/sub" "$links/outside-full/deep" "$links/outside-empty"
  echo plain >"$links/tree/plain.txt"
  echo x >"$links/tree/sub/x.txt"
  echo precious >"$links/outside-full/precious.txt"
  echo more >"$links/outside-full/deep/more.txt"
  ln -s ../outside-full "$links/tree/to-full"
  ln -s ../../outside-empty "$links/tree/sub/to-empty"
  ln -s outside-full "$links/named-link"

  size=$root/size
  mkdir -p "$size/ro"
  head -c 1000 /dev/zero >"$size/ro/inner.bin"
  chmod 555 "$size/ro"
  truncate -s 5G "$size/big.bin"
  ln -s ../links/outside-full "$size/link"
  ;;
cleanup) cleanup ;;
*) echo "usage: $0 setup|cleanup WINEPREFIX" >&2; exit 2 ;;
esac
