#!/usr/bin/env bash
# Installs what building and testing KOVA Tools needs on Debian 12 (run as root). The
# Windows build fetches the sources it builds itself (scripts/build-windows.sh).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd "$(dirname "$0")/.."
packages=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools
    libarchive-dev libarchive-tools
    libgtest-dev googletest
    fonts-dejavu-core
    xvfb xauth  # xvfb-run, for trying the control panel without a desktop session
    g++-mingw-w64-x86-64-posix wine64 wine
    dpkg-dev libz-mingw-w64-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
