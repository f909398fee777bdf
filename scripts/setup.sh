#!/usr/bin/env bash
# Installs what the build, the program and the tests need (Debian 12).
set -euo pipefail
# clang and libclang-rt-14-dev (libFuzzer) serve scripts/fuzz.sh; locales, a Latin-1 locale.
packages=(build-essential cmake pkg-config qt6-base-dev libgtest-dev dosfstools mtools fdisk
          util-linux mount diffutils e2fsprogs fonts-wqy-microhei xvfb xdotool x11-utils
          clang libclang-rt-14-dev locales
          libblkid-dev exfatprogs ntfs-3g pkexec libpolkit-gobject-1-dev desktop-file-utils
          libxml2-utils lintian time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
