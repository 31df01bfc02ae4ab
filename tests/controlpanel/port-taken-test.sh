#!/usr/bin/env bash
# Takes 127.0.0.1:8008 with the stand-in server, as one left running in another terminal
# does, then runs each program given. Each must fail once, before its first test, with one
# line that names the port and the likely cause, instead of failing test after test.
#   port-taken-test.sh KOVA_FAKESERVER PROGRAM...
set -uo pipefail
# shellcheck source=../common/shell-test-support.sh
source "$(dirname "$0")/../common/shell-test-support.sh"

fakeserver=$1
shift
MESSAGE="127.0.0.1:8008 is in use by another program (the game, or kova_fakeserver): end it and run "

work=$(mktemp -d)
server=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$fakeserver" >"$work/server.out" 2>&1 &
server=$!

# Taken once the stand-in says that it listens, within a second or two.
if ! wait_for_line "$work/server.out" '^Listening on ' "$server" 10; then
    fail "nothing listens on 127.0.0.1:8008; the stand-in said:"
    cat "$work/server.out" >&2
    exit 1
fi

for program in "$@"; do
    name=$(basename "$program")
    timeout 60 "$program" >"$work/out" 2>&1
    status=$?
    messages=$(grep -c -F "$MESSAGE" "$work/out")
    # QtTest marks each failed test with "FAIL!"; the port's failure is the only one allowed.
    others=$(grep -F "FAIL!" "$work/out" | grep -c -v -F "$MESSAGE")
    if ((status == 0 || status == 124 || messages != 1 || others != 0)); then
        fail "exited with $status, printed the port's message $messages times and $others other failures:"
        sed 's/^/    /' "$work/out" >&2
    else
        echo "ok: $name: $(grep -m1 -F "$MESSAGE" "$work/out")"
    fi
done
exit $((failures > 0))
