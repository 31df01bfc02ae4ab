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
# A session is one Wine server with the background programs that wineboot starts, and the
# desktop, on which Wine creates every window, even the message-only ones. Left to itself
# the server ends with its last program (Debian's wineserver wrapper passes -p0), and
# explorer.exe, which makes the desktop, ends a second after the last program on it; the
# next program that creates a window starts explorer again and waits for it 10 s at most,
# after which its windows have no driver: on a busy machine a program then fails to create
# even Qt's message-only window. So the session starts its desktop itself, before its first
# program: desktop-holder.exe (wine-desktop-holder.c) starts explorer.exe /desktop, with the
# graphics driver that HKCU\Software\Wine\Drivers "Graphics" names (x11 on the display that
# DISPLAY names, the null driver without one; set in the prefix when it names another),
# waits until it is ready, says which driver the desktop got, and keeps the desktop until
# the session ends. A session that gets no desktop, or another driver, ends at once and
# says why.
#
# The session ends by itself once no program has run in it for an idle time
# (KOVA_WINE_IDLE_SECONDS, 600 unless set), longer than any pause between the programs of a
# run: a session that nothing ends, after `ctest -N` lists the tests or after an
# interrupted run, does not stay for good. Each program holds a shared lock on STATE/programs
# while it runs (its processes inherit it, so a program killed with its script lets go of
# it too), and a watcher beside the desktop (this script, --watch-session) ends the session
# once it has got that lock alone for the idle time. A program runs in the session that
# runs, or in one it starts. --start-session ends any session left from before (by a
# listing, a program run by hand or an interrupted run), so that no run starts in one whose
# idle time may be running out, and starts the run's own; --end-session ends it once every
# test has run. A test of the run (KOVA_WINE_RUN_SESSION set) starts no session: if none
# runs, the run's session ended before its time, and the test fails and says so. A program
# run by hand whose display is not the session's ends that session and starts its own when
# no program runs in it, and fails otherwise.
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
# No menu entries: winemenubuilder.exe, which a server's first program starts, would also
# start an explorer for the desktop before the session's own.
export WINEDLLOVERRIDES="d3d11=${KOVA_WINE_D3D11:-n};winemenubuilder.exe=d"
# What the session's server and background programs print: the first program of a session
# would otherwise lend them its output, which they hold until the session ends.
log=$state/session.log

# The session's desktop: its graphics driver, its watcher's process (which leads the
# process group of desktop-holder.exe) and display, the line that
# desktop-holder.exe writes once the desktop is ready, and the lock of the running programs.
if [ -n "${DISPLAY:-}" ]; then
    driver=x11
    driver_library=winex11.drv
else
    driver=null
    driver_library=null
fi
session=$state/session
ready=$state/desktop-ready
holder=$state/desktop-holder.exe
programs=$state/programs
script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)/${BASH_SOURCE[0]##*/}

# Runs a command of the session's set-up with its output in the log; the server and the
# programs it starts must not inherit the locks.
quietly() {
    "$@" 8>&- 9>&- </dev/null >>"$log" 2>&1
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

# Whether a process runs (a zombie has ended).
alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# The watcher of the session, if it runs: the first line of STATE/session.
watcher() {
    local id
    id=$(head -n 1 "$session" 2>/dev/null) || return 0
    [[ $id =~ ^[0-9]+$ ]] && alive "$id" \
        && tr '\0' '\n' <"/proc/$id/cmdline" 2>/dev/null | grep -qxF -- --watch-session && echo "$id"
    return 0
}

# Whether the prefix's registry, as the last server saved it, holds the value in the key of
# HKCU\Software\Wine: registry_holds KEY LINE.
registry_holds() {
    key="[Software\\\\Wine\\\\$1] " want=$2 awk '
        /^\[/ { inside = index($0, ENVIRON["key"]) == 1 }
        inside && $0 == ENVIRON["want"] { found = 1 }
        END { exit !found }' "$WINEPREFIX/user.reg" 2>/dev/null
}

# Sets a value of HKCU\Software\Wine unless the prefix holds it already:
#   set_value KEY NAME REG_SZ|REG_DWORD DATA
set_value() {
    local line
    case $3 in
        REG_SZ) line="\"$2\"=\"$4\"" ;;
        REG_DWORD) line=$(printf '"%s"=dword:%08x' "$2" "$4") ;;
    esac
    registry_holds "$1" "$line" || step wine reg add "HKCU\\Software\\Wine\\$1" /v "$2" /t "$3" /d "$4" /f
}

# The session's settings:
# - its graphics driver;
# - no crash dialog: on the null driver nobody could close it, and a program that crashed
#   would wait for it for good instead of ending;
# - Direct3D without OpenGL. Qt's Windows plugin asks Direct3D 9 about the graphics card
#   when it shows its first window, which starts Mesa's software OpenGL with its worker
#   threads. Their teardown at the program's end can outlast the half second that the server
#   gives an ending process on a busy machine, and the server then kills it: status 137,
#   though the program ended well. The programs draw with GDI and need no 3D.
set_registry() {
    set_value Drivers Graphics REG_SZ "$driver" \
        && set_value WineDbg ShowCrashDialog REG_DWORD 0 \
        && set_value Direct3D renderer REG_SZ no3d
}

# desktop-holder.exe, built with the compiler of the Windows programs.
make_holder() {
    local source=${script%/*}/wine-desktop-holder.c
    [ "$holder" -nt "$source" ] && return 0
    step x86_64-w64-mingw32-gcc -O2 -s -municode -mwindows -o "$holder.part" "$source" -luser32 -ladvapi32 \
        && mv "$holder.part" "$holder"
}

# Starts the watcher, which starts the desktop, and waits until desktop-holder.exe says
# which driver the desktop has, or until it ends before that.
start_desktop() {
    local id line
    rm -f "$ready" "$state/desktop-status"
    setsid "$BASH" "$script" "$state" --watch-session 8>&- 9>&- </dev/null >>"$log" 2>&1 &
    id=$!
    # Not a job of this script's: bash would report its end.
    disown "$id"
    printf '%s\n%s\n' "$id" "${DISPLAY:-}" >"$session"
    until [ -e "$ready" ]; do
        if [ -s "$state/desktop-status" ] || ! alive "$id"; then
            report "desktop-holder.exe" "$(cat "$state/desktop-status" 2>/dev/null || echo "?")"
            return 1
        fi
        sleep 0.1
    done
    line=$(head -n 1 "$ready")
    [ "$line" = "driver $driver_library" ] && return 0
    echo "$me: the desktop of the Wine session in $WINEPREFIX has \"${line#* }\"" \
         "(${line%% *}), not the $driver driver${DISPLAY:+ on display $DISPLAY}; the session's log says:" >&2
    tail -n 20 "$log" | sed 's/^/    /' >&2
    return 1
}

# A server that ends after the idle time when nothing runs in it, as a last resort
# (wineserver exits with 2 when one runs), with the background programs of wineboot and the
# desktop. A session that did not start is ended.
start_session() {
    local status=0
    quietly wineserver --persistent="$idle" || status=$?
    case $status in
        0) ;;
        2) return 0 ;;
        *) report "wineserver --persistent=$idle" "$status"; return "$status" ;;
    esac
    set_registry && step wine wineboot && make_holder && start_desktop && return 0
    status=$?
    end_session "it did not start" || true
    return "$status"
}

# Ends the session, if one runs, with every program of it, and waits for its end: the
# watcher's process group first (the watcher and desktop-holder.exe), so that it takes no
# end of its desktop for a fault, then the server with the rest. The log says why:
#   end_session REASON
end_session() {
    local id
    session_runs && echo "$me: $1: the session ends" >>"$log"
    id=$(watcher)
    if [ -n "$id" ]; then
        kill -KILL -- "-$id" 2>/dev/null || true
        while alive "$id"; do
            sleep 0.05
        done
    fi
    rm -f "$session" "$ready"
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

# The watcher: runs desktop-holder.exe until the session ends. Every second it tries the
# programs' lock alone; once it has got it for the idle time, it ends the session under the
# session's lock, which every program takes its share under. If desktop-holder.exe ends
# before that (a program that ended the server, a crash), it ends the session too, unless
# another has started since. Its status goes to STATE/desktop-status.
watch_session() {
    local holding last status=0
    trap - ERR
    set +e
    wine "$holder" "Z:${ready//\//\\}" &
    holding=$!
    exec 8>>"$programs" 9>>"$state/lock"
    last=$SECONDS
    while alive "$holding"; do
        sleep 1
        if ! flock -n -x 8; then
            last=$SECONDS
            continue
        fi
        flock -u 8
        [ $((SECONDS - last)) -ge "$idle" ] || continue
        flock 9
        if flock -n -x 8; then
            echo "$me: no program ran in $WINEPREFIX for $idle s (KOVA_WINE_IDLE_SECONDS): the session ends"
            rm -f "$session" "$ready"
            wineserver --kill
            wineserver --wait
            exit 0
        fi
        flock -u 9
        last=$SECONDS
    done
    wait "$holding"
    status=$?
    echo "$status" >"$state/desktop-status"
    flock 9
    if [ "$(head -n 1 "$session" 2>/dev/null)" = "$$" ]; then
        echo "$me: desktop-holder.exe, which keeps the desktop of the session in $WINEPREFIX," \
             "ended with status $status: the session ends"
        rm -f "$session" "$ready"
        wineserver --kill
        wineserver --wait
    fi
    exit 0
}

if [ "$1" = --watch-session ]; then
    watch_session
fi

{
    flock 9
    make_prefix
    link_drives
    case $1 in
        --start-session)
            end_session "a new session starts (--start-session)"
            start_session
            ;;
        --end-session) end_session "asked to (--end-session)" ;;
        *)
            exec 8>>"$programs"
            # A program run by hand wants a desktop of this script's, for its display.
            if [ -z "${KOVA_WINE_RUN_SESSION:-}" ] && session_runs; then
                shown=$(sed -n 2p "$session" 2>/dev/null || true)
                if [ -z "$(watcher)" ] || [ "$shown" != "${DISPLAY:-}" ]; then
                    if ! flock -n -x 8; then
                        echo "$me: the Wine session in $WINEPREFIX has no desktop for display" \
                             "\"${DISPLAY:-}\" (its own is for \"$shown\", or it has none), and programs" \
                             "run in it: end them, or the session (--end-session), first." >&2
                        exit 1
                    fi
                    end_session "$1, run by hand on display \"${DISPLAY:-}\", wants a desktop of its own"
                fi
            fi
            # This program's share of the lock, until its last process ends.
            flock -s 8
            if [ -z "${KOVA_WINE_RUN_SESSION:-}" ]; then
                session_runs || start_session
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
if [ "$status" -gt 128 ]; then
    echo "$me: $1 was ended by signal SIG$(kill -l "$status") under Wine in $WINEPREFIX" >&2
elif [ "$status" -ne 0 ]; then
    echo "$me: $1 ended with status $status under Wine in $WINEPREFIX" >&2
fi
exit "$status"
