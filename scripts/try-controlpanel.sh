#!/usr/bin/env bash
# Starts the stand-in for the mod's command server in the background, then KOVA Tavrin,
# which connects to it. Closing the panel, or interrupting this script, ends both.
#   try-controlpanel.sh [BUILD_FOLDER]             the Linux build (default: ./build)
#   try-controlpanel.sh --windows [BUILD_FOLDER]   the Windows build (default: ./build-windows)
# under Wine, in a throw-away Wine prefix of its own, which goes when the panel closes.
set -euo pipefail

program_name="KOVA Tavrin"
usage_arguments="[BUILD_FOLDER]"
linux_folder_items=
# shellcheck source=try-common.sh
source "$(dirname "$0")/try-common.sh"
read_arguments 1 "$@"
build=${arguments[0]:-$(default_build)}
need_display

if [ -n "$windows" ]; then
    panel_program="bin/KOVA Tavrin.exe"
    server_program=bin/kova_fakeserver.exe
    # The first start of a prefix takes a while.
    server_seconds=60
else
    panel_program="controlpanel/KOVA Tavrin"
    server_program=tests/fakeserver/kova_fakeserver
    server_seconds=10
fi
need_files "$panel_program" "$server_program"
if [ -n "$windows" ]; then
    need_wine
fi
build=$(cd "$build" && pwd -P)

finish_on_exit
make_folder
if [ -n "$windows" ]; then
    echo "A throw-away Wine prefix for KOVA Tavrin is in $folder (deleted when the panel closes)."
    start_wine_session
fi

# The stand-in's lines go to the terminal and to a log, where its start is looked for; not
# the line of wine-run.sh about its end, which the end of the session brings.
server_log=$folder/server.log
server=
start_program server "$build" "$build/$server_program" \
    > >(tee "$server_log" | grep --line-buffered -v 'kova_fakeserver.exe ended with status') 2>&1
deadline=$((SECONDS + server_seconds))
until grep -qs '^Listening on ' "$server_log"; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "The stand-in for the mod's command server could not listen on 127.0.0.1:8008." \
             "Is port 8008 busy, for example with another stand-in or the game?" >&2
        exit 1
    fi
    if ((SECONDS >= deadline)); then
        echo "The stand-in for the mod's command server did not listen on 127.0.0.1:8008" \
             "within $server_seconds seconds." >&2
        exit 1
    fi
    sleep 0.1
done

# From its own folder, where the panel finds its icon.
panel=
start_program panel "$(dirname "$build/$panel_program")" "$build/$panel_program"
wait_for_program "$panel"
exit "$status"
