# Sourced by the shell tests: failures, waits, a virtual display and closing a window of a
# Windows program under Wine.
# shellcheck shell=bash

# Each failure is counted, and named by the case in $name, if any; a test ends with
#   exit $((failures > 0))
failures=0
fail() {
    echo "FAILED${name:+ ($name)}: $*" >&2
    failures=$((failures + 1))
}

# What a command printed, to go with its failures: show_output STDOUT_FILE STDERR_FILE
show_output() {
    sed 's/^/  stdout: /' "$1" >&2
    sed 's/^/  stderr: /' "$2" >&2
}

# Waits until FILE holds a line that matches PATTERN (grep -E), until PROCESS, which writes
# it, has ended, or for SECONDS at most; returns whether the line is there.
#   wait_for_line FILE PATTERN PROCESS SECONDS
wait_for_line() {
    local file=$1 pattern=$2 process=$3 deadline=$((SECONDS + $4))
    until grep -qE -- "$pattern" "$file" 2>/dev/null; do
        if ! kill -0 "$process" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            grep -qE -- "$pattern" "$file" 2>/dev/null
            return
        fi
        sleep 0.2
    done
}

# A virtual display of the test's own, with no access control: start_xvfb WORK starts it,
# with its files in the folder WORK, and sets x_display (":N"); stop_xvfb ends it.
xvfb=
# shellcheck disable=SC2034 # x_display: for the test that sources this file
start_xvfb() {
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$1/display" 2>"$1/xvfb.log" &
    xvfb=$!
    if ! wait_for_line "$1/display" '[0-9]' "$xvfb" 30; then
        echo "Xvfb did not start:" >&2
        cat "$1/xvfb.log" >&2
        return 1
    fi
    x_display=:$(head -n 1 "$1/display")
}
# shellcheck disable=SC2317 # run by the tests' EXIT traps
stop_xvfb() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        xvfb=
    fi
}

# Asks the window of a Windows program in a Wine session to close once it shows, with
# window_probe.exe run in that session, and waits until the probe has asked or PROCESS (the
# program, or what runs it) has ended; returns whether the window showed. The probe prints
# its line before it asks: once the window closes, what ends the session may end the probe
# before it ends by itself. SECONDS, if given, is as long as the probe waits.
#   close_window WINE_RUN STATE PROBE TITLE PROCESS LOG [SECONDS]
close_window() {
    local wine_run=$1 state=$2 probe=$3 title=$4 process=$5 log=$6 probing
    "$wine_run" "$state" "$probe" "$title" ${7:+"$7"} >"$log" 2>&1 &
    probing=$!
    while kill -0 "$probing" 2>/dev/null && kill -0 "$process" 2>/dev/null; do
        sleep 0.2
    done
    kill "$probing" 2>/dev/null || true
    wait "$probing" 2>/dev/null || true
    grep -qF "shown: $title" "$log"
}
