#!/usr/bin/env bash
# Builds the whole tree for 64-bit Windows with mingw-w64:
#   build-windows.sh [BUILD_FOLDER]    (default: build-windows)
# KOVA Tavrin.exe, KOVA Installer.exe, KOVAInstall.dll and every test program go to
# BUILD_FOLDER/bin, with the libraries and Qt plugins they load beside them, so that they
# start from there. libarchive is built into the build folder once
# (scripts/build-libarchive-windows.sh), Qt once per machine (scripts/build-qt-windows.sh),
# each from Debian's source.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
bash scripts/build-libarchive-windows.sh "$build"
qt=$(bash scripts/build-qt-windows.sh | tail -n 1)
cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOVA_WINDOWS_QT_DIR="$qt"
cmake --build "$build" -j"$(nproc)"
