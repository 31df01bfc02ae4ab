#!/usr/bin/env bash
# Runs the whole test suite of ./build through CTest, then the Windows check: the
# library cross-compiled with mingw-w64 into ./build-windows, with the libarchive that
# scripts/build-libarchive-windows.sh builds there once, and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
linux=0
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 || linux=$?

bash scripts/build-libarchive-windows.sh build-windows
cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-windows -j"$(nproc)"
ctest --test-dir build-windows --output-on-failure -j"$(nproc)" --timeout 300
exit "$linux"
