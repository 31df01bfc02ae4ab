# Sourced by the scripts that try a program, try-controlpanel.sh and try-installer.sh: each
# starts the program of the Linux build, or with --windows of the Windows build under Wine
# (try-wine.sh). Here are what they share: their arguments, the display, the throw-away
# folder that the program runs in, and the programs that the script starts and ends.
# The script sets before it sources this file:
#   program_name        e.g. "KOVA Tavrin"
#   usage_arguments     its arguments after [--windows], for the usage line
#   linux_folder_items  the folders in a throw-away folder for the Linux build
# and may define leave_folder, which runs when the script ends (default: delete_folder).
# shellcheck shell=bash

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=try-wine.sh
source "$repository/scripts/try-wine.sh"

windows=
build=
arguments=()
given=()

usage() {
    echo "usage: bash $0 [--windows] $usage_arguments" >&2
    exit 2
}

# Reads the script's arguments: --windows picks the Windows build, the others (at most MAX)
# go into $arguments.
#   read_arguments MAX "$@"
read_arguments() {
    local max=$1 argument
    shift
    given=("$@")
    for argument in "$@"; do
        case $argument in
            --windows) windows=1 ;;
            -* | "") usage ;;
            *) arguments+=("$argument") ;;
        esac
    done
    [ "${#arguments[@]}" -le "$max" ] || usage
}

platform() {
    if [ -n "$windows" ]; then echo windows; else echo linux; fi
}

default_build() {
    if [ -n "$windows" ]; then echo "$repository/build-windows"; else echo "$repository/build"; fi
}

# How to build $build: scripts/build.sh builds ./build only; build-windows.sh builds into the
# folder that the user named, if any.
build_command() {
    if [ -z "$windows" ]; then
        echo "bash scripts/build.sh"
    elif [ "${#arguments[@]}" -gt 0 ]; then
        echo "bash scripts/build-windows.sh $(printf '%q' "$build")"
    else
        echo "bash scripts/build-windows.sh"
    fi
}

# Exits with a message unless each FILE, a path in $build, is there.
need_files() {
    local file
    for file in "$@"; do
        if [ ! -f "$build/$file" ]; then
            echo "$build/$file is missing: build first with $(build_command)" >&2
            exit 1
        fi
    done
}

# Without a display a Qt program would abort with Qt's message about its platform plugin, so
# the script looks for one before it starts anything: DISPLAY or WAYLAND_DISPLAY, unless
# QT_QPA_PLATFORM names the platform itself (offscreen, a VNC server). Wine shows its windows
# through X only, and passes a QT_ variable on to a program only as WINEQT_. Returns when
# there is a display; otherwise says how to get one and exits with status 1.
need_display() {
    local again argument
    if [ -n "${DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ] ||
        { [ -z "$windows" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
        if [ -n "$windows" ] && [ -z "${DISPLAY:-}" ]; then
            export WINEQT_QPA_PLATFORM=$QT_QPA_PLATFORM
        fi
        # X finds its cookie in the home folder unless XAUTHORITY names it, and the program
        # may get a home folder of its own.
        if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
            export XAUTHORITY=$HOME/.Xauthority
        fi
        return 0
    fi
    again="xvfb-run -a bash $(printf '%q' "$0")"
    for argument in "${given[@]}"; do
        again+=" $(printf '%q' "$argument")"
    done
    {
        if [ -n "$windows" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
            echo "$program_name runs under Wine, which shows its windows through X only, and"
            echo "DISPLAY is not set (a Wayland desktop sets it for XWayland). Either"
            echo "  - run this script where DISPLAY is set, or"
        else
            echo "$program_name needs a display, and there is none here: neither DISPLAY nor"
            echo "WAYLAND_DISPLAY is set (as over SSH, in a container or on a server). Either"
            echo "  - run this script from a terminal of a desktop session, or"
        fi
        echo "  - run it under a virtual display (scripts/setup-debian.sh installs xvfb-run):"
        echo "      $again"
    } >&2
    exit 1
}

# ---- The throw-away folder --------------------------------------------------------------
# A new folder under TMPDIR (or /tmp), whose mark names the script, the build's platform and
# the build folder; for the Windows build it holds the Wine state (wine/) and Wine's TMPDIR
# (tmp/). Only a folder that make_folder made, still marked, is ever deleted.
folder=
made=
mark_name=.$(basename "$0" .sh)
mark_line="A throw-away folder of scripts/$(basename "$0") for $program_name"

# The folders in a throw-away folder for the build of PLATFORM (linux or windows).
folder_items() {
    if [ "$1" = windows ]; then echo wine tmp; else echo "$linux_folder_items"; fi
}

# The value of the line "NAME: value" of FOLDER's mark.
mark_value() {
    sed -n "s/^$2: //p" "$1/$mark_name" | head -n 1
}

# Whether FOLDER is one that this script made: its mark and its folders, none of them a link.
is_folder() {
    local folder=$1 platform item
    [ -f "$folder/$mark_name" ] && [ ! -L "$folder/$mark_name" ] &&
        [ "$(head -n 1 "$folder/$mark_name")" = "$mark_line" ] || return 1
    platform=$(mark_value "$folder" build)
    case $platform in linux | windows) ;; *) return 1 ;; esac
    for item in $(folder_items "$platform"); do
        [ -d "$folder/$item" ] && [ ! -L "$folder/$item" ] || return 1
    done
}

# Takes FOLDER if it is one that this script made: sets folder, and build and windows as its
# mark names them.
take_folder() {
    [ -d "$1" ] && is_folder "$1" || return 1
    folder=$(cd "$1" && pwd -P)
    build=$(mark_value "$folder" "build folder")
    windows=
    if [ "$(mark_value "$folder" build)" = windows ]; then
        windows=1
    fi
}

# Makes the folder, with its mark, once the EXIT trap is set.
make_folder() {
    local item
    folder=$(mktemp -d "${TMPDIR:-/tmp}/kova-$(basename "$0" .sh)-$(platform).XXXXXX")
    folder=$(cd "$folder" && pwd -P)
    made=$folder
    for item in $(folder_items "$(platform)"); do
        mkdir "$folder/$item"
    done
    printf '%s\nbuild: %s\nbuild folder: %s\n' "$mark_line" "$(platform)" "$build" >"$folder/$mark_name"
}

# shellcheck disable=SC2317 # run by the EXIT trap
delete_folder() {
    if [ -n "$made" ] && [ "$made" = "$folder" ] && is_folder "$made"; then
        rm -rf -- "$made"
    fi
}

# ---- The programs -----------------------------------------------------------------------
# The programs that start_program started, the last first.
started_programs=()

# Starts PROGRAM in the background from FROM, the Windows build's in the Wine session of the
# throw-away folder, and puts its process id into the variable NAME.
#   start_program NAME FROM PROGRAM [ARGUMENTS...]
start_program() {
    local name=$1 from=$2
    shift 2
    if [ -n "$windows" ]; then
        (cd "$from" && exec_in_wine "$@") &
    else
        (cd "$from" && exec "$@") &
    fi
    printf -v "$name" %s "$!"
    started_programs=("$!" "${started_programs[@]}")
}

# Waits for the program that start_program started as PROCESS; its exit status goes into $status.
wait_for_program() {
    local process=$1 others=() other
    status=0
    wait "$process" || status=$?
    for other in "${started_programs[@]}"; do
        [ "$other" = "$process" ] || others+=("$other")
    done
    started_programs=("${others[@]}")
}

# Ends the programs that start_program started, the last first (a panel must not see its
# server go away), and waits for them; under Wine by ending the folder's Wine session, which
# ends every program in it.
# shellcheck disable=SC2317 # run by the EXIT trap
stop_programs() {
    local process
    end_wine_session
    for process in "${started_programs[@]}"; do
        kill "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    started_programs=()
}

# shellcheck disable=SC2317 # the script may define its own
leave_folder() {
    delete_folder
}

# Runs when the script ends, also when it is interrupted, with the signal's status.
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    local status=$?
    # A second Ctrl-C does not cut the clean-up short.
    trap '' INT TERM HUP
    stop_programs
    leave_folder
    exit "$status"
}
finish_on_exit() {
    trap finish EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}
