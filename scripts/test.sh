#!/usr/bin/env bash
# Runs the whole test suite of ./build through CTest, then the Windows check: the whole
# tree built for Windows into ./build-windows (scripts/build-windows.sh) and tested under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
linux=0
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 || linux=$?

bash scripts/build-windows.sh build-windows
ctest --test-dir build-windows --output-on-failure -j"$(nproc)" --timeout 300
exit "$linux"
