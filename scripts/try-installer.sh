#!/usr/bin/env bash
# Starts KOVA Installer in a throw-away folder under TMPDIR (or /tmp), on the game's folders
# there, never on the user's own Documents, Wine prefix or temporary folder:
#   try-installer.sh [BUILD_FOLDER]             the Linux build (default: ./build)
#   try-installer.sh --windows [BUILD_FOLDER]   the Windows build (default: ./build-windows)
#   try-installer.sh [--windows] FOLDER         again on a folder that the script made, e.g.
#                                               to try the uninstall after an install
# For the Linux build the folder holds, as the library tests build them, a Wine-like prefix
# whose drive C: holds the game's folder and whose system32 holds copies of a test library, a
# home folder whose Documents hold the game's folder with Mods, a temporary folder and a
# release ZIP. For the Windows build it holds a Wine prefix of its own, whose drive C: holds
# the game's folder and whose Documents hold Mods, and the release ZIP; the installer runs
# there under Wine. The folder stays when the installer closes; the log of each run is kept.
set -euo pipefail

program_name="KOVA Installer"
usage_arguments="[BUILD_FOLDER | FOLDER]"
linux_folder_items="home wine tmp"
# shellcheck source=try-common.sh
source "$(dirname "$0")/try-common.sh"
read_arguments 1 "$@"

again=
if [ "${#arguments[@]}" -gt 0 ] && take_folder "${arguments[0]}"; then
    again=1
else
    build=${arguments[0]:-$(default_build)}
fi
need_display

if [ -n "$windows" ]; then
    installer="bin/KOVA Installer.exe"
    needed=("$installer" bin/KOVAInstall.dll)
    library=tests/windows/fixtures/plain/d3d11.dll
    # Wine's own d3d11.dll for Qt5Gui.dll, the release's when an install test-loads it by its path.
    wine_d3d11=n,b
else
    installer="installer/KOVA Installer"
    needed=("$installer")
    # The test library that loads with dlopen: stands for every Windows library.
    library=tests/install/fixtures/plain/d3d11.dll
fi
if [ -z "$again" ] && [ "${#arguments[@]}" -gt 0 ] && [ ! -f "$build/$installer" ]; then
    {
        echo "${arguments[0]} is not a folder that this script made, so KOVA Installer does not start"
        echo "on it: such a folder holds $mark_name, and the script prints its path when the"
        echo "installer closes. Nor is it a build folder: $build/$installer is missing:"
        echo "build first with $(build_command)"
    } >&2
    exit 1
fi
if [ -z "$again" ]; then
    needed+=("$library")
fi
need_files "${needed[@]}"
if [ -n "$windows" ]; then
    need_wine
fi
if [ -z "$again" ] && ! command -v bsdtar >/dev/null; then
    echo "bsdtar is missing: scripts/setup-debian.sh installs it (libarchive-tools)" >&2
    exit 1
fi
build=$(cd "$build" && pwd -P)

# The installer writes its log anew on every run, so the earlier log moves aside first:
# "KOVA Installer Log 1.txt" is the oldest. Sets earlier_log to where it went, or to nothing
# when there was none.
keep_log() {
    local number=1
    earlier_log=
    [ -e "$log" ] || [ -L "$log" ] || return 0
    while [ -e "$folder/KOVA Installer Log $number.txt" ] || [ -L "$folder/KOVA Installer Log $number.txt" ]; do
        number=$((number + 1))
    done
    earlier_log="$folder/KOVA Installer Log $number.txt"
    mv -- "$log" "$earlier_log"
}

# A release ZIP of the mod: the test library as d3d11.dll, and the mod's settings and scripts.
write_release_zip() {
    local release=$folder/release file
    mkdir -p "$release/KOVA" "$release/KOVA Mod/scripts"
    cp "$build/$library" "$release/d3d11.dll"
    for file in "KOVA/Settings.ini" "KOVA Mod/scripts/Client.py" "KOVA Mod/scripts/CommandClient.py" \
                "KOVA Mod/scripts/Log.py" "KOVA Mod/scripts/Message.py" "KOVA Mod/scripts/SimulationClient.py"; do
        printf 'contents of %s' "$file" >"$release/$file"
    done
    bsdtar --format zip -cf "$zip" -C "$release" d3d11.dll KOVA "KOVA Mod"
    rm -rf -- "$release"
}

# The game's folder, as the installer looks for it, the documents' Mods folder and the
# release; for the Linux build also the prefix's drive C: and the libraries that the
# installer test-loads before it installs (dbghelp.dll twice).
make_tree() {
    local name
    if [ -z "$windows" ]; then
        mkdir -p "$system" "$prefix/dosdevices"
        ln -s ../drive_c "$prefix/dosdevices/c:"
        for name in dbghelp.dll kernel32.dll msvcrt.dll shell32.dll user32.dll ws2_32.dll \
                    dwmapi.dll gdi32.dll ole32.dll windowscodecs.dll D3DCompiler_47.dll; do
            cp "$build/$library" "$system/$name"
        done
    fi
    mkdir -p "$game/Game/Bin" "$mods"
    printf game >"$game/Game/Bin/TS4_x64.exe"
    write_release_zip
}

# An item of the folder, for the Windows build with its Windows path below it.
item() {
    printf '  %-21s %s\n' "$1:" "$2"
    if [ -n "$windows" ]; then
        printf '  %-21s %s\n' "" "$(windows_path "$2")"
    fi
}

started=
# The folder stays once the installer has started in it; a new one goes otherwise.
# shellcheck disable=SC2317 # run by the EXIT trap
leave_folder() {
    if [ -n "$started" ]; then
        echo "KOVA Installer has closed. The folder stays, to look at the result: $folder"
        echo "Start the installer on it again, e.g. to try the uninstall:" \
             "bash $(printf '%q' "$0")${windows:+ --windows} $(printf '%q' "$folder")"
        echo "Remove it with: rm -rf $(printf '%q' "$folder")"
    else
        delete_folder
    fi
}
finish_on_exit

if [ -n "$windows" ]; then
    what="Wine prefix"
else
    what=folder
fi
if [ -z "$again" ]; then
    make_folder
    echo "A throw-away $what for KOVA Installer is in $folder."
else
    echo "KOVA Installer starts again on the throw-away $what in $folder."
fi
zip=$folder/KOVA_1.0.zip
log="$folder/KOVA Installer Log.txt"
if [ -n "$windows" ]; then
    start_wine_session
    prefix=$(wine_prefix)
    game="$prefix/drive_c/Program Files/EA Games/The Sims 4"
    documents=$(documents_folder)
    temporary=$(dirname "$documents")/Temp
    documents="$documents/Electronic Arts/The Sims 4"
else
    prefix=$folder/wine
    system=$prefix/drive_c/windows/system32
    game="$prefix/dosdevices/c:/Program Files/EA Games/The Sims 4"
    documents="$folder/home/Documents/Electronic Arts/The Sims 4"
    temporary=$folder/tmp
fi
mods=$documents/Mods
earlier_log=
if [ -z "$again" ]; then
    make_tree
else
    keep_log
fi
started=1

item "release ZIP to pick" "$zip"
item "game folder" "$game/"
item "documents folder" "$documents"
item "Mods folder" "$mods"
if [ -z "$windows" ]; then
    item "system folder" "$system (copies of a test library)"
fi
if [ -d "$temporary" ]; then
    item "temporary folder" "$temporary"
fi
item "the installer's log" "$log"
if [ -n "$earlier_log" ]; then
    item "the earlier log" "$earlier_log"
fi
echo "The installer guesses the game and documents folders above."
if [ -n "$again" ]; then
    echo "To try the uninstall, choose \"Uninstall KOVA\"."
fi

# From the folder, where it writes its log and its file dialog opens. On Linux HOME, TMPDIR
# and WINEPREFIX lead into the folder; Qt's settings and caches follow HOME.
running=
if [ -n "$windows" ]; then
    start_program running "$folder" "$build/$installer"
else
    start_program running "$folder" env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME \
        -u XDG_STATE_HOME -u XDG_DOCUMENTS_DIR HOME="$folder/home" TMPDIR="$folder/tmp" \
        WINEPREFIX="$prefix" "$build/$installer"
fi
wait_for_program "$running"
exit "$status"
