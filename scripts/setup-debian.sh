#!/usr/bin/env bash
# Installs what building and testing KOVA Tools needs on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools
    libarchive-dev libarchive-tools
    libgtest-dev googletest
    fonts-dejavu-core
    g++-mingw-w64-x86-64-posix wine64 wine
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
