#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: runs a program under Wine, in the Wine
# session of a prefix of the build tree.
#   wine-run.sh STATE PROGRAM [ARGUMENTS...]   runs the program in the session
#   wine-run.sh STATE --start-session          starts a new session (CTest, before the tests)
#   wine-run.sh STATE --end-session            ends it and waits for its end (CTest, after them)
# STATE is a folder of the build tree for the Wine prefix, the home folder Wine links
# the user's Documents to, and the folders behind drives D: to H:. The first run
# creates the prefix; later runs, also concurrent ones, reuse it.
#
# A session is one Wine server with the background programs that wineboot starts. Left to
# itself the server ends with its last program (Debian's wineserver wrapper passes -p0), so
# sessions would start and end between the programs of a run, each start one more wineboot.
# The server that this script starts waits for an idle time after its last program ends
# (KOVA_WINE_IDLE_SECONDS, 600 unless set), longer than any pause between the programs of a
# run, and then ends by itself with its background programs: a session that nothing ends,
# after `ctest -N` lists the tests or after an interrupted run, does not stay for good. A
# program runs in the session that runs, or in one it starts. --start-session ends any
# session left from before (by a listing, a program run by hand or an interrupted run), so
# that no run starts in one whose idle time may be running out, and starts the run's own;
# --end-session ends it once every test has run. A test of the run (KOVA_WINE_RUN_SESSION
# set) starts no session: if none runs, the run's session ended before its time, and the
# test fails and says so.
set -Eeuo pipefail

me=${0##*/}
trap 'status=$?; echo "$me: \"$BASH_COMMAND\" failed with status $status" >&2; exit "$status"' ERR

if [ $# -lt 2 ]; then
    echo "usage: $me STATE PROGRAM [ARGUMENTS...] | STATE --start-session | STATE --end-session" >&2
    exit 2
fi
state=$1
shift
idle=${KOVA_WINE_IDLE_SECONDS:-600}
if ! [[ $idle =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "$me: KOVA_WINE_IDLE_SECONDS is \"$idle\", not a number of seconds from 1 to 999999" >&2
    exit 2
fi
mkdir -p "$state"
state=$(cd "$state" && pwd -P)

export WINEPREFIX=$state/prefix
# Wine's error messages only: a program that Wine cannot start or ends says why.
export WINEDEBUG=-all,err+all
# Wine's loader lies at a fixed address (0x7d000000), and this Wine has no preloader to
# keep the addresses that Wine needs free. The kernel puts the loader's heap at a random
# place up to 1 GB after it, and about once in a few thousand starts the heap covers the
# page where Wine maps its shared user data (0x7ffe0000): the program then ends at once
# with status 1 ("failed to map the shared user data"). Without address randomization the
# heap starts right after the loader, far below that page.
wine() {
    setarch "$(uname -m)" --addr-no-randomize wine "$@"
}
export HOME=$state/home
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR
# Windows loads the d3d11.dll that a path names; Wine would load its own in its place. A Qt
# program needs Wine's own too, which Qt5Gui.dll imports: KOVA_WINE_D3D11=n,b for those.
export WINEDLLOVERRIDES=d3d11=${KOVA_WINE_D3D11:-n}
# What the session's server and background programs print: the first program of a session
# would otherwise lend them its output, which they hold until the session ends.
log=$state/session.log

# Runs a command of the session's set-up with its output in the log; the server and the
# programs it starts must not inherit the lock.
quietly() {
    "$@" 9>&- </dev/null >>"$log" 2>&1
}

# Says which command failed, with what it printed.
report() {
    echo "$me: \"$1\" failed with status $2 in $WINEPREFIX; it printed:" >&2
    tail -n 20 "$log" | sed 's/^/    /' >&2
}

step() {
    local status=0
    quietly "$@" || status=$?
    [ "$status" -eq 0 ] || report "$*" "$status"
    return "$status"
}

make_prefix() {
    [ -e "$state/prefix-ready" ] && return
    rm -rf "$WINEPREFIX"
    mkdir -p "$HOME"
    # No Mono, Gecko or menu entries: the tests need none.
    WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d" step wine wineboot --init
    # That server is not persistent: it has to end before the session's starts.
    step wineserver --wait
    # Wine links the user's Documents and other folders into HOME, and moves what a
    # link points to when asked to move the link; plain folders behave as on Windows.
    find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l -exec rm {} \; -exec mkdir {} \;
    touch "$state/prefix-ready"
}

link_drives() {
    local letter folder link
    for letter in d e f g h; do
        folder=$state/drives/$letter
        link=$WINEPREFIX/dosdevices/$letter:
        mkdir -p "$folder"
        [ "$(readlink "$link" || true)" = "$folder" ] || ln -sfn "$folder" "$link"
    done
}

# A server that ends after the idle time, when none runs (wineserver exits with 2 when one
# does), and the background programs of wineboot for it. A server that no program has used
# never ends, so one whose wineboot failed is killed.
start_session() {
    local status=0
    quietly wineserver --persistent="$idle" || status=$?
    case $status in
        0)
            step wine wineboot || {
                status=$?
                quietly wineserver --kill || true
                return "$status"
            }
            ;;
        2) ;;
        *) report "wineserver --persistent=$idle" "$status"; return "$status" ;;
    esac
}

# Kills the server, if one runs, with every program of the session, and waits for its end.
end_session() {
    quietly wineserver --kill || true
    step wineserver --wait
}

# Whether a server runs: signal 0 tests that the owner of the server's lock exists.
session_runs() {
    local status=0
    quietly wineserver --kill=0 || status=$?
    case $status in
        0) return 0 ;;
        1) return 1 ;;
        *) report "wineserver --kill=0" "$status"; exit "$status" ;;
    esac
}

{
    flock 9
    make_prefix
    link_drives
    case $1 in
        --start-session)
            end_session
            start_session
            ;;
        --end-session) end_session ;;
        *)
            if [ -z "${KOVA_WINE_RUN_SESSION:-}" ]; then
                start_session
            elif ! session_runs; then
                echo "$me: no Wine session runs in $WINEPREFIX, so $1 did not start. A test run has" \
                     "one session, which Windows.WineSession.Start starts before the first test: either" \
                     "that test did not run, or the session ended by itself in the middle of the run," \
                     "after ${idle} s (KOVA_WINE_IDLE_SECONDS) without a program." >&2
                exit 1
            fi
            ;;
    esac
} 9>"$state/lock"

case $1 in
    --start-session | --end-session) exit 0 ;;
esac
status=0
wine "$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "$me: $1 ended with status $status under Wine in $WINEPREFIX" >&2
fi
exit "$status"
