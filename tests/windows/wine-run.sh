#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: runs a program under Wine.
#   wine-run.sh STATE PROGRAM [ARGUMENTS...]
# STATE is a folder of the build tree for the Wine prefix, the home folder Wine links
# the user's Documents to, and the folders behind drives D: to H:. The first run
# creates the prefix; later runs, also concurrent ones, reuse it.
set -euo pipefail

state=$1
shift
mkdir -p "$state"
state=$(cd "$state" && pwd -P)

export WINEPREFIX=$state/prefix
export WINEDEBUG=-all
export HOME=$state/home
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR
# Windows loads the d3d11.dll that a path names; Wine would load its own in its place.
export WINEDLLOVERRIDES=d3d11=n

{
    flock 9
    if [ ! -e "$state/prefix-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$HOME"
        # No Mono, Gecko or menu entries: the tests need none. The Wine server and the
        # programs that wineboot starts must not inherit the lock.
        WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d" \
            wine wineboot --init 9>&- >/dev/null 2>&1
        wineserver --wait 9>&-
        # Wine links the user's Documents and other folders into HOME, and moves what a
        # link points to when asked to move the link; plain folders behave as on Windows.
        find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l \
            -exec rm {} \; -exec mkdir {} \;
        touch "$state/prefix-ready"
    fi
    for letter in d e f g h; do
        folder=$state/drives/$letter
        link=$WINEPREFIX/dosdevices/$letter:
        mkdir -p "$folder"
        [ "$(readlink "$link" || true)" = "$folder" ] || ln -sfn "$folder" "$link"
    done
    # The first program of a Wine session starts the session's background programs,
    # which hold on to that program's output until the session ends. So a session
    # starts here when none runs (wineserver ends with 2 when one does).
    if wineserver 9>&- </dev/null >/dev/null 2>&1; then
        wine wineboot 9>&- </dev/null >/dev/null 2>&1
    fi
} 9>"$state/lock"

exec wine "$@"
