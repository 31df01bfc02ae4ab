#!/usr/bin/env bash
# Builds the whole tree for 64-bit Windows with mingw-w64:
#   build-windows.sh [BUILD_FOLDER]    (default: build-windows)
# KOVA Tavrin.exe, KOVA Installer.exe, KOVAInstall.dll and every test program go to
# BUILD_FOLDER/bin, with the libraries and Qt plugins they load beside them, so that they
# start from there. libarchive (scripts/build-libarchive-windows.sh) and Qt
# (scripts/build-qt-windows.sh) are built from Debian's source once per machine, into the
# user's cache; a build of either that another run has started is waited for.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
libarchive=$(bash scripts/build-libarchive-windows.sh | tail -n 1)
qt=$(bash scripts/build-qt-windows.sh | tail -n 1)
# Earlier builds put libarchive into the build folder.
rm -rf "$build/libarchive" "$build/libarchive-build"
cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOVA_WINDOWS_QT_DIR="$qt" -DKOVA_WINDOWS_LIBARCHIVE_DIR="$libarchive"
cmake --build "$build" -j"$(nproc)"
