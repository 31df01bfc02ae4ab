#!/usr/bin/env bash
# Starts KOVA Installer on a throw-away tree, as the library tests build it: a Wine-like
# prefix whose drive C: holds the game's folder and whose system32 holds copies of a test
# library, a home folder whose Documents hold the game's folder with Mods, a temporary
# folder and a release ZIP. The installer acts on that tree only, never on the user's own
# Documents, ~/.wine or temporary folder. The tree stays when the installer closes.
# Usage: scripts/try-installer.sh [BUILD_FOLDER]   (default: ./build of this repository)
set -euo pipefail

# shellcheck source=need-display.sh
source "$(dirname "$0")/need-display.sh"
need_display "KOVA Installer" "$0" "$@"

build=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build"}
installer="$build/installer/KOVA Installer"
# The test library that loads with dlopen: stands for every Windows library.
library="$build/tests/install/fixtures/plain/d3d11.dll"
for file in "$installer" "$library"; do
    if [ ! -f "$file" ]; then
        echo "$file is missing: build first with bash scripts/build.sh" >&2
        exit 1
    fi
done
if ! command -v bsdtar >/dev/null; then
    echo "bsdtar is missing: scripts/setup-debian.sh installs it (libarchive-tools)" >&2
    exit 1
fi
installer=$(cd "$(dirname "$installer")" && pwd)/$(basename "$installer")

# Under TMPDIR, or /tmp; nothing else there is touched.
tree=$(mktemp -d "${TMPDIR:-/tmp}/kova-try-installer.XXXXXX")
tree=$(cd "$tree" && pwd -P)
trap 'rm -rf "$tree"' EXIT

home=$tree/home
prefix=$tree/wine
system=$prefix/drive_c/windows/system32
game="$prefix/dosdevices/c:/Program Files/EA Games/The Sims 4"
documents="$home/Documents/Electronic Arts/The Sims 4"
zip=$tree/KOVA_1.0.zip

mkdir -p "$tree/tmp" "$system" "$prefix/dosdevices"
ln -s ../drive_c "$prefix/dosdevices/c:"
# The libraries that the installer test-loads before it installs (dbghelp.dll twice).
for name in dbghelp.dll kernel32.dll msvcrt.dll shell32.dll user32.dll ws2_32.dll \
            dwmapi.dll gdi32.dll ole32.dll windowscodecs.dll D3DCompiler_47.dll; do
    cp "$library" "$system/$name"
done
mkdir -p "$game/Game/Bin" "$documents/Mods"
printf game >"$game/Game/Bin/TS4_x64.exe"

# The release: the test library as d3d11.dll, and the mod's settings and scripts.
release=$tree/release
mkdir -p "$release/KOVA" "$release/KOVA Mod/scripts"
cp "$library" "$release/d3d11.dll"
for file in "KOVA/Settings.ini" "KOVA Mod/scripts/Client.py" "KOVA Mod/scripts/CommandClient.py" \
            "KOVA Mod/scripts/Log.py" "KOVA Mod/scripts/Message.py" "KOVA Mod/scripts/SimulationClient.py"; do
    printf 'contents of %s' "$file" >"$release/$file"
done
bsdtar --format zip -cf "$zip" -C "$release" d3d11.dll KOVA "KOVA Mod"
rm -rf "$release"

cat <<EOF
A throw-away tree for KOVA Installer is in $tree:
  release ZIP to pick:  $zip
  game folder:          $game/
  documents folder:     $documents
  system folder:        $system (copies of a test library)
  temporary folder:     $tree/tmp
  the installer's log:  $tree/KOVA Installer Log.txt
The installer guesses the game and documents folders above.
EOF

running=
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [ -n "$running" ]; then
        kill "$running" 2>/dev/null || true
        wait "$running" 2>/dev/null || true
    fi
    echo "KOVA Installer has closed. The tree stays, to look at the result: $tree"
    echo "Remove it with: rm -rf $(printf '%q' "$tree")"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# X finds its cookie in the home folder unless XAUTHORITY names it; the new home has none.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY=$HOME/.Xauthority
fi
# From the tree, where it writes its log. Qt's settings and caches follow HOME.
(cd "$tree" && exec env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
    -u XDG_DOCUMENTS_DIR HOME="$home" TMPDIR="$tree/tmp" WINEPREFIX="$prefix" "$installer") &
running=$!
status=0
wait "$running" || status=$?
running=
exit "$status"
