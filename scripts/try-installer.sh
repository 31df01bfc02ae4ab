#!/usr/bin/env bash
# Starts KOVA Installer on a throw-away tree, as the library tests build it: a Wine-like
# prefix whose drive C: holds the game's folder and whose system32 holds copies of a test
# library, a home folder whose Documents hold the game's folder with Mods, a temporary
# folder and a release ZIP. The installer acts on that tree only, never on the user's own
# Documents, ~/.wine or temporary folder. The tree stays when the installer closes, and the
# installer starts on it again when the script is given the tree, e.g. to try the uninstall
# after an install; the log of each run is kept.
# Usage: scripts/try-installer.sh [BUILD_FOLDER]   a new tree (default: ./build of this repository)
#        scripts/try-installer.sh TREE             again on a tree that this script made
set -euo pipefail

# shellcheck source=need-display.sh
source "$(dirname "$0")/need-display.sh"
# shellcheck source=installer-tree.sh
source "$(dirname "$0")/installer-tree.sh"
need_display "KOVA Installer" "$0" "$@"

# Every tree holds this mark, written once the rest is in place; it names the build folder
# whose installer the tree was made for.
mark_name=.try-installer
mark_line="A throw-away tree of scripts/try-installer.sh for KOVA Installer"

# Whether a folder is a tree that this script made: its mark, and the folders it made.
is_tree() {
    local folder=$1 item
    for item in "$mark_name" home wine tmp; do
        [ ! -L "$folder/$item" ] || return 1
    done
    [ -f "$folder/$mark_name" ] && [ -d "$folder/home" ] && [ -d "$folder/wine" ] && [ -d "$folder/tmp" ] &&
        [ "$(head -n 1 "$folder/$mark_name")" = "$mark_line" ]
}

again=
if [ $# -gt 0 ] && [ -d "$1" ] && is_tree "$1"; then
    again=1
    tree=$(cd "$1" && pwd -P)
    build=$(sed -n 's/^build folder: //p' "$tree/$mark_name")
else
    build=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build"}
fi
installer="$build/installer/KOVA Installer"
# The test library that loads with dlopen: stands for every Windows library.
library="$build/tests/install/fixtures/plain/d3d11.dll"
if [ -z "$again" ] && [ $# -gt 0 ] && [ ! -f "$installer" ]; then
    {
        echo "$1 is not a tree that this script made, so KOVA Installer does not start on it:"
        echo "such a tree holds $mark_name, home/, wine/ and tmp/, and the script prints its path"
        echo "when the installer closes. Nor is it a build folder: $installer is missing:"
        echo "build first with bash scripts/build.sh"
    } >&2
    exit 1
fi
needed=("$installer")
if [ -z "$again" ]; then
    needed+=("$library")
fi
for file in "${needed[@]}"; do
    if [ ! -f "$file" ]; then
        echo "$file is missing: build first with bash scripts/build.sh" >&2
        exit 1
    fi
done
if [ -z "$again" ] && ! command -v bsdtar >/dev/null; then
    echo "bsdtar is missing: scripts/setup-debian.sh installs it (libarchive-tools)" >&2
    exit 1
fi
installer=$(cd "$(dirname "$installer")" && pwd)/$(basename "$installer")
build=$(cd "$(dirname "$installer")/.." && pwd)

if [ -z "$again" ]; then
    # Under TMPDIR, or /tmp; nothing else there is touched.
    tree=$(mktemp -d "${TMPDIR:-/tmp}/kova-try-installer.XXXXXX")
    tree=$(cd "$tree" && pwd -P)
    trap 'rm -rf "$tree"' EXIT
fi
home=$tree/home
prefix=$tree/wine
system=$prefix/drive_c/windows/system32
game="$prefix/dosdevices/c:/Program Files/EA Games/The Sims 4"
documents="$home/Documents/Electronic Arts/The Sims 4"
zip=$tree/KOVA_1.0.zip
log="$tree/KOVA Installer Log.txt"

make_tree() {
    mkdir -p "$tree/tmp" "$system" "$prefix/dosdevices"
    ln -s ../drive_c "$prefix/dosdevices/c:"
    # The libraries that the installer test-loads before it installs (dbghelp.dll twice).
    for name in dbghelp.dll kernel32.dll msvcrt.dll shell32.dll user32.dll ws2_32.dll \
                dwmapi.dll gdi32.dll ole32.dll windowscodecs.dll D3DCompiler_47.dll; do
        cp "$library" "$system/$name"
    done
    mkdir -p "$game/Game/Bin" "$documents/Mods"
    printf game >"$game/Game/Bin/TS4_x64.exe"

    write_release_zip "$library" "$zip" "$tree/release"
    printf '%s\nbuild folder: %s\n' "$mark_line" "$build" >"$tree/$mark_name"
}

earlier_log=

if [ -z "$again" ]; then
    make_tree
    echo "A throw-away tree for KOVA Installer is in $tree:"
else
    keep_log "$tree"
    echo "KOVA Installer starts again on the throw-away tree in $tree:"
fi
cat <<EOF
  release ZIP to pick:  $zip
  game folder:          $game/
  documents folder:     $documents
  system folder:        $system (copies of a test library)
  temporary folder:     $tree/tmp
  the installer's log:  $log
EOF
if [ -n "$earlier_log" ]; then
    echo "  the earlier log:      $earlier_log"
fi
echo "The installer guesses the game and documents folders above."
if [ -n "$again" ]; then
    echo "To try the uninstall, choose \"Uninstall KOVA\"."
fi

running=
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [ -n "$running" ]; then
        kill "$running" 2>/dev/null || true
        wait "$running" 2>/dev/null || true
    fi
    echo "KOVA Installer has closed. The tree stays, to look at the result: $tree"
    echo "Start the installer on it again, e.g. to try the uninstall: bash $(printf '%q' "$0") $(printf '%q' "$tree")"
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
