#!/usr/bin/env bash
# Starts the stand-in for the mod's command server in the background, then KOVA Tavrin,
# which connects to it. Closing the panel, or interrupting this script, ends both.
# Usage: scripts/try-controlpanel.sh [BUILD_FOLDER]   (default: ./build of this repository)
set -euo pipefail

# shellcheck source=need-display.sh
source "$(dirname "$0")/need-display.sh"
need_display "KOVA Tavrin" "$0" "$@"

build=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build"}
server_program="$build/tests/fakeserver/kova_fakeserver"
panel_folder="$build/controlpanel"
for program in "$server_program" "$panel_folder/KOVA Tavrin"; do
    if [ ! -x "$program" ]; then
        echo "$program is missing: build first with bash scripts/build.sh" >&2
        exit 1
    fi
done

server=
panel=
server_log=$(mktemp)
# shellcheck disable=SC2317 # run by the EXIT trap
stop() {
    # The panel first, so that it does not see its server go away.
    for process in $panel $server; do
        kill "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    rm -f "$server_log"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The stand-in's lines go to the terminal and to a log, where its start is looked for.
"$server_program" > >(tee "$server_log") 2>&1 &
server=$!

deadline=$((SECONDS + 10))
until grep -q '^Listening on ' "$server_log"; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "The stand-in for the mod's command server could not listen on 127.0.0.1:8008." \
             "Is port 8008 busy, for example with another stand-in or the game?" >&2
        exit 1
    fi
    if ((SECONDS >= deadline)); then
        echo "The stand-in for the mod's command server did not listen on 127.0.0.1:8008" \
             "within 10 seconds." >&2
        exit 1
    fi
    sleep 0.1
done

# From its own folder, where the panel finds its icon.
(cd "$panel_folder" && exec "./KOVA Tavrin") &
panel=$!
status=0
wait "$panel" || status=$?
panel=
exit "$status"
