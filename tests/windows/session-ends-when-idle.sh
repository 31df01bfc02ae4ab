#!/usr/bin/env bash
# The Wine sessions of scripts/wine-run.sh in a prefix of their own, with a short idle time:
#   session-ends-when-idle.sh WINE_RUN STATE PROGRAM
# PROGRAM is a test program, which lists its tests as CTest does when it starts. A test of
# a run starts no session; --start-session replaces a session left from before; a session
# that nothing ends (after a listing, or after a program that was interrupted as Ctrl-C or
# a timeout of CTest interrupts it) outlasts a short pause, desktop included, then ends by
# itself once idle, with every process of the prefix. A session whose display does not
# answer does not start, says why, and leaves nothing running. The idle time is derived from how long a listing takes
# here, so that a busy machine's slow starts cannot outlast it.
set -euo pipefail

wine_run=$1
state=$2
program=$3
# Until a listing has been timed; none of the cases before relies on it.
export KOVA_WINE_IDLE_SECONDS=8
# What the server may take beyond its idle time: it asks the background programs to end,
# and kills what remains 2 s later.
grace=30

work=$(mktemp -d)
trap '"$wine_run" "$state" --end-session; rm -rf "$work"' EXIT
"$wine_run" "$state" --end-session
state=$(cd "$state" && pwd -P)
prefix=$state/prefix

# shellcheck source=../common/shell-test-support.sh
source "$(dirname "$0")/../common/shell-test-support.sh"

# Every process of the prefix (Wine passes WINEPREFIX on to the programs it starts), as
# "PID command"; the server is the one whose program is wineserver.
process_ids() {
    grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
processes() {
    local id
    for id in $(process_ids); do
        echo "$id $(tr '\0' ' ' 2>/dev/null <"/proc/$id/cmdline" | sed 's/ *$//')"
    done
}
# The session's desktop: the process of explorer.exe /desktop.
desktop() {
    processes | grep -F 'explorer.exe /desktop' | cut -d' ' -f1 || true
}
server() {
    local id
    for id in $(process_ids); do
        case "$(readlink "/proc/$id/exe" 2>/dev/null)" in
            */wineserver*) echo "$id" ;;
        esac
    done
}

list_tests() {
    if ! "$wine_run" "$state" "$program" --gtest_list_tests >"$work/listing" 2>&1 \
        || ! grep -q '^  ' "$work/listing"; then
        fail "the listing failed: $(tail -n 5 "$work/listing")"
        return 1
    fi
}

# Waits until no process of the prefix remains and says after how many seconds, from the
# end of its last program; fails if some remain after the idle time and the grace.
ends_by_itself() {
    local since=$1 now
    while true; do
        now=$(date +%s)
        if [ -z "$(processes)" ]; then
            echo "$name: the session ended by itself $((now - since)) s after its last program"
            return 0
        fi
        if [ $((now - since)) -gt $((KOVA_WINE_IDLE_SECONDS + grace)) ]; then
            fail "still running $((now - since)) s after the last program: $(processes | paste -sd ';')"
            return 1
        fi
        sleep 0.5
    done
}

name="a test of a run without a session"
status=0
KOVA_WINE_RUN_SESSION=1 "$wine_run" "$state" "$program" --gtest_list_tests >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "it ran, with status 0"
grep -qF "no Wine session runs in $prefix" "$work/out" || fail "no message: $(tail -n 3 "$work/out")"
[ -z "$(processes)" ] || fail "it started Wine: $(processes | paste -sd ';')"

name="a run's start after a listing"
started=$(date +%s)
if list_tests; then
    # A listing that starts a session takes longer than a start in one that runs: the next
    # cases' sessions wait four times as long, and never less than 8 s.
    listing=$(($(date +%s) - started + 1))
    KOVA_WINE_IDLE_SECONDS=$((listing * 4 > 8 ? listing * 4 : 8))
    echo "$name: a listing took at most $listing s; the idle time is $KOVA_WINE_IDLE_SECONDS s"
    before=$(server)
    "$wine_run" "$state" --start-session
    after=$(server)
    if [ -z "$after" ] || [ "$after" = "$before" ]; then
        fail "the session of the listing (server $before) goes on as the run's (server $after)"
    fi
    KOVA_WINE_RUN_SESSION=1 "$wine_run" "$state" "$program" --gtest_list_tests >"$work/out" 2>&1 \
        || fail "a test of the run did not run in its session: $(tail -n 3 "$work/out")"
    [ "$(server)" = "$after" ] || fail "the test ran in another session"
    "$wine_run" "$state" --end-session
    [ -z "$(processes)" ] || fail "the end of the run left $(processes | paste -sd ';')"
fi

name="ctest -N: listings with a pause between them"
if list_tests; then
    first=$(server)
    explorer=$(desktop)
    [ -n "$explorer" ] || fail "the session has no desktop: $(processes | paste -sd ';')"
    sleep 1
    if list_tests; then
        [ "$(server)" = "$first" ] || fail "a pause of 1 s ended the session (server $first, then $(server))"
        [ "$(desktop)" = "$explorer" ] || fail "a pause of 1 s ended the desktop (explorer $explorer, then $(desktop))"
        ends_by_itself "$(date +%s)" || true
    fi
fi

# How CTest interrupts a test: Ctrl-C reaches its whole process group, a timeout kills it.
for interruption in "Ctrl-C|INT" "timeout|KILL"; do
    IFS='|' read -r how signal <<<"$interruption"
    name="a program interrupted by $how"
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in"
    exec 8<>"$work/in"
    setsid "$wine_run" "$state" cmd /c 'echo waiting&& pause' <"$work/in" >"$work/out" 2>&1 &
    group=$!
    # Until the program has started, or its start has failed.
    while ! grep -q waiting "$work/out" && kill -0 "$group" 2>/dev/null; do
        sleep 0.1
    done
    if ! grep -q waiting "$work/out"; then
        fail "the program did not start: $(tail -n 3 "$work/out")"
    fi
    kill "-$signal" -- "-$group"
    { wait "$group"; } 2>/dev/null || true
    exec 8>&-
    ends_by_itself "$(date +%s)" || true
done

name="a session for a display that does not answer"
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done
status=0
DISPLAY=:$number "$wine_run" "$state" --start-session >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "it started, with status 0"
grep -qF "not the x11 driver on display :$number" "$work/out" && grep -qF "X server" "$work/out" \
    || fail "no message: $(tail -n 3 "$work/out")"
[ -z "$(processes)" ] || fail "it left $(processes | paste -sd ';')"

[ "$failures" -eq 0 ] && echo "every case passed"
exit $((failures > 0))
