#!/usr/bin/env bash
# scripts/try-controlpanel.sh against stand-ins for the two programs it starts, in a build
# folder of their own: without a display it starts nothing and says how to go on; with one
# it starts the panel, and no server is left running once the script has ended.
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../common/shell-test-support.sh
source "$repository/tests/common/shell-test-support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
mkdir -p "$build/tests/fakeserver" "$build/controlpanel"

# The server records its process id and prints the line the script waits for.
cat >"$build/tests/fakeserver/kova_fakeserver" <<'SERVER'
#!/usr/bin/env bash
echo $$ >"$(dirname "$0")/../../server.pid"
echo "Listening on 127.0.0.1:8008"
exec sleep 60
SERVER
# The panel records the display it was given, then exits as PANEL_EXIT says.
cat >"$build/controlpanel/KOVA Tavrin" <<'PANEL'
#!/usr/bin/env bash
echo "DISPLAY=${DISPLAY-} WAYLAND_DISPLAY=${WAYLAND_DISPLAY-} QT_QPA_PLATFORM=${QT_QPA_PLATFORM-}" >../panel.env
if [ "${PANEL_EXIT:-}" = abort ]; then
    kill -ABRT $$
fi
exit "${PANEL_EXIT:-0}"
PANEL
chmod +x "$build/tests/fakeserver/kova_fakeserver" "$build/controlpanel/KOVA Tavrin"
ulimit -c 0

# name | environment of the script | its exit status | what the panel was given, or - if not started
cases=(
    "no display||1|-"
    "empty DISPLAY|DISPLAY=|1|-"
    "empty WAYLAND_DISPLAY and QT_QPA_PLATFORM|WAYLAND_DISPLAY= QT_QPA_PLATFORM=|1|-"
    "X display|DISPLAY=:7|0|DISPLAY=:7 WAYLAND_DISPLAY= QT_QPA_PLATFORM="
    "Wayland display|WAYLAND_DISPLAY=wayland-7|0|DISPLAY= WAYLAND_DISPLAY=wayland-7 QT_QPA_PLATFORM="
    "platform named, no display|QT_QPA_PLATFORM=offscreen|0|DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=offscreen"
    "panel aborts|DISPLAY=:7 PANEL_EXIT=abort|134|DISPLAY=:7 WAYLAND_DISPLAY= QT_QPA_PLATFORM="
)

for case in "${cases[@]}"; do
    IFS='|' read -r name environment expected_status panel_given <<<"$case"
    failures_before=$failures
    rm -f "$build/server.pid" "$build/panel.env"
    status=0
    # shellcheck disable=SC2086 # the case's assignments, one word each
    (cd "$repository" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u PANEL_EXIT $environment \
        timeout 30 bash scripts/try-controlpanel.sh "$build") >"$work/out" 2>"$work/err" </dev/null || status=$?

    [ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
    if [ "$panel_given" = - ]; then
        [ ! -e "$build/server.pid" ] || fail "the server was started"
        [ ! -e "$build/panel.env" ] || fail "the panel was started"
        for line in "needs a display" "desktop session" "xvfb-run -a bash scripts/try-controlpanel.sh $build"; do
            grep -qF -- "$line" "$work/err" || fail "no \"$line\" in the message"
        done
    else
        if [ ! -e "$build/panel.env" ]; then
            fail "the panel was not started"
        elif [ "$(cat "$build/panel.env")" != "$panel_given" ]; then
            fail "the panel was given $(cat "$build/panel.env"), expected $panel_given"
        fi
        if [ ! -e "$build/server.pid" ]; then
            fail "the server was not started"
        elif kill -0 "$(cat "$build/server.pid")" 2>/dev/null; then
            fail "the server is still running"
            kill "$(cat "$build/server.pid")"
        fi
        ! grep -q "needs a display" "$work/err" || fail "the script complained of no display"
    fi
    [ "$failures" = "$failures_before" ] || show_output "$work/out" "$work/err"
done

[ "$failures" = 0 ] && echo "all ${#cases[@]} cases passed"
exit $((failures > 0))
