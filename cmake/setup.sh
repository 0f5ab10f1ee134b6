#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing. Safe to run
# again: it changes nothing on a machine that has everything.
# xvfb: the display that the dialog tests show real windows on; fonts-wine
# (Marlett for the caption buttons) and fonts-wqy-microhei (Chinese text) so
# that their screenshots show what a user sees.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

packages=(cmake ninja-build g++ make git locales
          g++-mingw-w64-i686-posix g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 wine64
          googletest libgtest-dev libbenchmark-dev libssl-dev libcrypto++-dev
          clang libclang-rt-14-dev lld llvm fp-compiler
          nasm libunicorn-dev
          xvfb fonts-wine fonts-wqy-microhei)
# make bench also needs openssl's command for its MD5 peer.
[ "${1:-}" = bench ] && packages+=(openssl)
for p in "${packages[@]}"; do have "$p" || need+=("$p"); done

if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  echo "setup: installing ${need[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# Wine needs the host's zh_CN.UTF-8 locale for code page 936 file names.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "setup: generating the zh_CN.UTF-8 locale"
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
