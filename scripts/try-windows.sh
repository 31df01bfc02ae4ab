#!/usr/bin/env bash
# Starts a program of the Windows build under Wine, in a Wine prefix of its own in a new
# throw-away folder under TMPDIR (or /tmp); the user's own ~/.wine and Documents stay as
# they are. Wine runs through tests/windows/wine-run.sh, one session per folder.
#   try-windows.sh controlpanel [BUILD_FOLDER]
#       the stand-in for the mod's command server, then KOVA Tavrin.exe; closing the panel,
#       or interrupting the script, ends both and deletes the folder
#   try-windows.sh installer [BUILD_FOLDER]
#       KOVA Installer.exe on a prefix with the game's folder, the documents' Mods folder and
#       a release ZIP; the folder stays when the installer closes
#   try-windows.sh installer FOLDER
#       the installer again on a folder that the line above made, e.g. to try the uninstall
# BUILD_FOLDER: a build of scripts/build-windows.sh (default: ./build-windows of this repository).
set -euo pipefail

me=$0
repository=$(cd "$(dirname "$0")/.." && pwd)
wine_run=$repository/tests/windows/wine-run.sh

usage() {
    echo "usage: bash $me controlpanel [BUILD_FOLDER] | installer [BUILD_FOLDER | FOLDER]" >&2
    exit 2
}
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    usage
fi
mode=$1
shift
case $mode in
    controlpanel) program_name="KOVA Tavrin" ;;
    installer) program_name="KOVA Installer" ;;
    *) usage ;;
esac

# shellcheck source=need-display.sh
source "$(dirname "$0")/need-display.sh"
# shellcheck source=installer-tree.sh
source "$(dirname "$0")/installer-tree.sh"
need_display "$program_name" "$me" "$mode" "$@"
# Wine shows its windows through X only. Without X, a platform that QT_QPA_PLATFORM names
# (e.g. offscreen) goes to the program as Wine passes it on: WINEQT_ becomes QT_.
if [ -z "${DISPLAY:-}" ]; then
    if [ -z "${QT_QPA_PLATFORM:-}" ]; then
        {
            echo "$program_name runs under Wine, which shows its windows through X only, and"
            echo "DISPLAY is not set. Run this script where DISPLAY is set (a Wayland desktop sets it"
            echo "for XWayland), or under a virtual display:"
            again="xvfb-run -a bash $(printf '%q' "$me")"
            for argument in "$mode" "$@"; do
                again+=" $(printf '%q' "$argument")"
            done
            echo "    $again"
        } >&2
        exit 1
    fi
    export WINEQT_QPA_PLATFORM=$QT_QPA_PLATFORM
fi
# X finds its cookie in the home folder unless XAUTHORITY names it; wine-run.sh gives Wine
# a home folder of its own.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY=$HOME/.Xauthority
fi
# The script's own session in its own prefix, never a test run's.
unset KOVA_WINE_RUN_SESSION WINEPREFIX

# Every folder holds this mark, written once the folder is made; it names the program and,
# for the installer, the build folder.
mark_name=.try-windows
mark_line="A throw-away Wine prefix of scripts/try-windows.sh for $program_name"

# Whether a folder is one that this script made for the program: its mark, its Wine state
# folder and its temporary folder, none of them a link.
is_folder() {
    local folder=$1 item
    for item in "$mark_name" wine tmp; do
        [ ! -L "$folder/$item" ] || return 1
    done
    [ -f "$folder/$mark_name" ] && [ -d "$folder/wine" ] && [ -d "$folder/tmp" ] &&
        [ "$(head -n 1 "$folder/$mark_name")" = "$mark_line" ]
}

again=
if [ "$mode" = installer ] && [ $# -gt 0 ] && [ -d "$1" ] && is_folder "$1"; then
    again=1
    folder=$(cd "$1" && pwd -P)
    build=$(sed -n 's/^build folder: //p' "$folder/$mark_name")
else
    build=${1:-$repository/build-windows}
fi
# How to build it: into the folder that the user named, if any.
build_command="bash scripts/build-windows.sh${1:+ $(printf '%q' "$build")}"
bin=$build/bin
case $mode in
    controlpanel) programs=("$bin/KOVA Tavrin.exe" "$bin/kova_fakeserver.exe") ;;
    installer) programs=("$bin/KOVA Installer.exe" "$bin/KOVAInstall.dll") ;;
esac
library=$build/tests/windows/fixtures/plain/d3d11.dll
if [ "$mode" = installer ] && [ -z "$again" ]; then
    programs+=("$library")
fi
if [ "$mode" = installer ] && [ -z "$again" ] && [ $# -gt 0 ] && [ ! -f "${programs[0]}" ]; then
    {
        echo "$1 is not a folder that this script made, so KOVA Installer does not start on it:"
        echo "such a folder holds $mark_name, wine/ and tmp/, and the script prints its path when the"
        echo "installer closes. Nor is it a Windows build folder: ${programs[0]} is missing:"
        echo "build first with bash scripts/build-windows.sh [BUILD_FOLDER]"
    } >&2
    exit 1
fi
for file in "${programs[@]}"; do
    if [ ! -f "$file" ]; then
        echo "$file is missing: build the Windows programs first with $build_command" >&2
        exit 1
    fi
done
for command in wine wineserver; do
    if ! command -v "$command" >/dev/null; then
        echo "$command is missing: scripts/setup-debian.sh installs Wine" >&2
        exit 1
    fi
done
if [ -z "$again" ] && [ "$mode" = installer ] && ! command -v bsdtar >/dev/null; then
    echo "bsdtar is missing: scripts/setup-debian.sh installs it (libarchive-tools)" >&2
    exit 1
fi
bin=$(cd "$bin" && pwd -P)
build=$(cd "$build" && pwd -P)

# The Windows name of a path: drive C: is the prefix's drive_c, and Wine shows the POSIX
# root as drive Z:.
windows_path() {
    local path
    case $1 in
        "$prefix/drive_c"/*) path="C:${1#"$prefix/drive_c"}" ;;
        *) path="Z:$1" ;;
    esac
    printf '%s' "${path//\//\\}"
}

# Runs wine-run.sh on the folder's Wine state. Wine keeps the folder of its server's socket
# in TMPDIR, so it goes into the throw-away folder too.
state=
in_wine() {
    TMPDIR=$folder/tmp "$wine_run" "$state" "$@"
}

session=
# Ends the folder's Wine session, with every program in it.
# finish() runs when the script ends, also when it is interrupted, with the signal's status.
run_finish_on_exit() {
    trap finish EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}

# shellcheck disable=SC2317 # run by the EXIT traps
end_session() {
    if [ -n "$session" ]; then
        session=
        in_wine --end-session || true
    fi
}

# Makes the throw-away folder, with its mark, once the EXIT trap is set; only a folder
# that mktemp made here is ever deleted ($made).
made=
make_folder() {
    folder=$(mktemp -d "${TMPDIR:-/tmp}/kova-try-windows-$mode.XXXXXX")
    folder=$(cd "$folder" && pwd -P)
    made=$folder
    mkdir "$folder/wine" "$folder/tmp"
    if [ "$mode" = installer ]; then
        printf '%s\nbuild folder: %s\n' "$mark_line" "$build" >"$folder/$mark_name"
    else
        printf '%s\n' "$mark_line" >"$folder/$mark_name"
    fi
    state=$folder/wine
    prefix=$state/prefix
}
# Deletes the folder that make_folder made, if it still bears its mark.
# shellcheck disable=SC2317 # run by the EXIT traps
delete_folder() {
    if [ -n "$made" ] && [ "$made" = "$folder" ] && is_folder "$made"; then
        rm -rf -- "$made"
    fi
}
state=
prefix=
if [ -n "$again" ]; then
    state=$folder/wine
    prefix=$state/prefix
fi

# ---- KOVA Tavrin ------------------------------------------------------------------------
if [ "$mode" = controlpanel ]; then
    server=
    panel=
    # shellcheck disable=SC2317 # run by the EXIT trap
    finish() {
        local status=$?
        end_session
        for process in $panel $server; do
            wait "$process" 2>/dev/null || true
        done
        delete_folder
        exit "$status"
    }
    run_finish_on_exit
    make_folder
    server_log=$folder/server.log

    echo "A throw-away Wine prefix for KOVA Tavrin is in $folder (deleted when the panel closes)."
    echo "Starting its Wine session (the first start of a prefix takes a minute)..."
    session=1
    in_wine --start-session

    # The stand-in's lines go to the terminal and to a log, where its start is looked for;
    # not the line of wine-run.sh about its end, which the end of the session brings.
    (in_wine "$bin/kova_fakeserver.exe" 2>&1 | tee "$server_log" |
        grep --line-buffered -v 'kova_fakeserver.exe ended with status') &
    server=$!
    deadline=$((SECONDS + 60))
    until grep -qs '^Listening on ' "$server_log"; do
        if ! kill -0 "$server" 2>/dev/null; then
            echo "The stand-in for the mod's command server could not listen on 127.0.0.1:8008." \
                 "Is port 8008 busy, for example with another stand-in or the game?" >&2
            exit 1
        fi
        if ((SECONDS >= deadline)); then
            echo "The stand-in for the mod's command server did not listen on 127.0.0.1:8008" \
                 "within 60 seconds." >&2
            exit 1
        fi
        sleep 0.2
    done

    # From its own folder, where the panel finds its icon.
    (cd "$bin" && KOVA_WINE_D3D11=${KOVA_WINE_D3D11:-b} in_wine "$bin/KOVA Tavrin.exe") &
    panel=$!
    status=0
    wait "$panel" || status=$?
    panel=
    exit "$status"
fi

# ---- KOVA Installer ---------------------------------------------------------------------
# The user's Documents in the prefix: wine-run.sh makes the links to the home folder plain
# folders, so it is drive_c/users/<user>/Documents.
documents_folder() {
    local found=() candidate
    for candidate in "$prefix"/drive_c/users/*/Documents; do
        case $candidate in */users/Public/Documents) continue ;; esac
        [ -d "$candidate" ] && [ ! -L "$candidate" ] && found+=("$candidate")
    done
    if [ "${#found[@]}" != 1 ]; then
        echo "cannot tell the user's Documents folder in $prefix/drive_c/users: ${found[*]:-none}" >&2
        return 1
    fi
    echo "${found[0]}"
}

make_tree() {
    # The game's program, as the installer looks for it.
    mkdir -p "$game/Game/Bin"
    printf game >"$game/Game/Bin/TS4_x64.exe"
    mkdir -p "$documents/Electronic Arts/The Sims 4/Mods"

    write_release_zip "$library" "$zip" "$folder/release"
}

earlier_log=

running=
started=
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    local status=$?
    end_session
    if [ -n "$running" ]; then
        wait "$running" 2>/dev/null || true
    fi
    if [ -n "$started" ]; then
        echo "KOVA Installer has closed. The folder stays, to look at the result: $folder"
        echo "Start the installer on it again, e.g. to try the uninstall: bash $(printf '%q' "$me") installer $(printf '%q' "$folder")"
        echo "Remove it with: rm -rf $(printf '%q' "$folder")"
    else
        # The installer did not start in a new folder: it goes.
        delete_folder
    fi
    exit "$status"
}
run_finish_on_exit

if [ -z "$again" ]; then
    make_folder
    echo "A throw-away Wine prefix for KOVA Installer is in $folder."
    echo "Starting its Wine session (the first start of a prefix takes a minute)..."
else
    echo "KOVA Installer starts again on the throw-away Wine prefix in $folder."
fi
game="$prefix/drive_c/Program Files/EA Games/The Sims 4"
zip=$folder/KOVA_1.0.zip
log="$folder/KOVA Installer Log.txt"
session=1
in_wine --start-session
documents=$(documents_folder)
mods="$documents/Electronic Arts/The Sims 4/Mods"
if [ -z "$again" ]; then
    make_tree
else
    keep_log "$folder"
fi
started=1
# Each item, with its Windows path below it.
item() {
    printf '  %-21s %s\n  %-21s %s\n' "$1:" "$2" "" "$(windows_path "$2")"
}
item "release ZIP to pick" "$zip"
item "game folder" "$game/"
item "documents folder" "$documents/Electronic Arts/The Sims 4"
item "Mods folder" "$mods"
if [ -d "$(dirname "$documents")/Temp" ]; then
    item "temporary folder" "$(dirname "$documents")/Temp"
fi
item "the installer's log" "$log"
if [ -n "$earlier_log" ]; then
    item "the earlier log" "$earlier_log"
fi
echo "The installer guesses the game and documents folders above."
if [ -n "$again" ]; then
    echo "To try the uninstall, choose \"Uninstall KOVA\"."
fi

# From the folder, where it writes its log and its file dialog opens. Wine's own d3d11.dll
# for Qt5Gui.dll, the release's when an install test-loads it by its path.
(cd "$folder" && KOVA_WINE_D3D11=${KOVA_WINE_D3D11:-n,b} in_wine "$bin/KOVA Installer.exe") &
running=$!
status=0
wait "$running" || status=$?
running=
exit "$status"
