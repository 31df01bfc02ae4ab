#!/usr/bin/env bash
# scripts/try-controlpanel.sh or try-installer.sh with --windows, the Windows build, on a
# virtual display of its own:
#   try-windows-test.sh BUILD controlpanel|installer    (BUILD: a build of scripts/build-windows.sh)
# Without a usable display, without a build or on a folder that it did not make, the script
# starts nothing and says what to do. Otherwise KOVA Tavrin fetches the settings from the
# stand-in for the mod's command server and closes when its window is asked to; then the
# panel's throw-away Wine prefix is gone. KOVA Installer shows its first dialog; its folder
# holds what the script printed, and the command that the script prints starts the installer
# there again. Each window is closed by window_probe.exe, run in the script's Wine session.
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../common/shell-test-support.sh
source "$repository/tests/common/shell-test-support.sh"
usage="usage: try-windows-test.sh BUILD controlpanel|installer"
build=$(cd "${1:?$usage}" && pwd -P)
program=${2:?$usage}
case $program in
    controlpanel | installer) ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
wine_run=$repository/scripts/wine-run.sh
probe=$build/bin/window_probe.exe
fixture=$build/tests/windows/fixtures/plain/d3d11.dll
for file in "$probe" "$fixture" "$build/bin/KOVA Tavrin.exe" "$build/bin/KOVA Installer.exe"; do
    if [ ! -f "$file" ]; then
        echo "$file is missing: build first with bash scripts/build-windows.sh $build" >&2
        exit 1
    fi
done

work=$(mktemp -d "$build/try-$program-windows-test.XXXXXX")
# The script's throw-away folders go here (TMPDIR).
mkdir "$work/tmp"
running=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    # A run of the script still going ends its session and cleans up on TERM.
    if [ -n "$running" ] && kill -0 "$running" 2>/dev/null; then
        kill -TERM "$running" 2>/dev/null || true
        local deadline=$((SECONDS + 60))
        while kill -0 "$running" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
            sleep 0.2
        done
        kill -KILL "$running" 2>/dev/null || true
        wait "$running" 2>/dev/null || true
    fi
    # A session that a cut-short run left in one of its prefixes.
    local state
    for state in "$work"/tmp/*/wine; do
        if [ -e "$state/prefix-ready" ]; then
            TMPDIR=${state%/wine}/tmp "$wine_run" "$state" --end-session >/dev/null 2>&1 || true
        fi
    done
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# Waits for the end of the run of the script, for SECONDS at most; its status in $status.
wait_for_end() {
    local seconds=$1 deadline=$((SECONDS + $1))
    while kill -0 "$running" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.2
    done
    if kill -0 "$running" 2>/dev/null; then
        fail "the script did not end within $seconds s"
        status=timeout
        return
    fi
    status=0
    wait "$running" || status=$?
    running=
}

# Runs the script in the background from the repository, its output in $work/RUN.out and
# .err: start RUN ENVIRONMENT COMMAND. Its throw-away folders go to $work/tmp.
start() {
    local run=$1 environment=$2 command=$3
    # shellcheck disable=SC2086 # the case's assignments, one word each
    (cd "$repository" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XAUTHORITY \
        -u KOVA_WINE_RUN_SESSION -u KOVA_WINE_D3D11 -u WINEPREFIX TMPDIR="$work/tmp" $environment \
        bash -c "$command") >"$work/$run.out" 2>"$work/$run.err" </dev/null &
    running=$!
}
output() {
    show_output "$work/$1.out" "$work/$1.err"
}

# Asks the window of that title to close, from the Wine session of the script's folder
# (KOVA_WINE_RUN_SESSION: in that session only, none started for the probe), whose server
# Wine finds in the folder's TMPDIR, on the session's display.
close_script_window() {
    local folder=$1 title=$2
    DISPLAY=$x_display KOVA_WINE_RUN_SESSION=1 TMPDIR=$folder/tmp close_window "$wine_run" "$folder/wine" "$probe" "$title" \
        "$running" "$work/probe.log" 300 || fail "no window \"$title\" showed: $(tail -n 3 "$work/probe.log")"
}

# The items in the script's temporary folder.
temporary_items() {
    find "$work/tmp" -mindepth 1 -maxdepth 1 | sort
}

script="bash scripts/try-$program.sh --windows"
quoted_build=$(printf '%q' "$build")

echo "== what the script refuses"
# program | name | environment | arguments | exit status | what its message says
refusals=(
    "controlpanel|no display||$quoted_build|1|xvfb-run -a bash scripts/try-controlpanel.sh --windows $build"
    "installer|no display||$quoted_build|1|xvfb-run -a bash scripts/try-installer.sh --windows $build"
    "controlpanel|Wayland only|WAYLAND_DISPLAY=wayland-7|$quoted_build|1|Wine, which shows its windows through X only"
    "installer|Wayland only|WAYLAND_DISPLAY=wayland-7|$quoted_build|1|Wine, which shows its windows through X only"
    "controlpanel|two build folders|DISPLAY=:7|$quoted_build $quoted_build|2|usage: bash scripts/try-controlpanel.sh [--windows] [BUILD_FOLDER]"
    "controlpanel|no panel built|DISPLAY=:7|$work/no-build|1|$work/no-build/bin/KOVA Tavrin.exe is missing: build first with bash scripts/build-windows.sh $work/no-build"
    "installer|no installer built|DISPLAY=:7|$work/no-build|1|Nor is it a build folder: $work/no-build/bin/KOVA Installer.exe is missing"
    "installer|a folder it did not make|DISPLAY=:7|$work/tmp|1|$work/tmp is not a folder that this script made"
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r refused_program name environment arguments expected_status message <<<"$refusal"
    [ "$refused_program" = "$program" ] || continue
    failures_before=$failures
    start refusal "$environment" "$script $arguments"
    wait_for_end 60
    [ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
    grep -qF -- "$message" "$work/refusal.err" || fail "no \"$message\" in the message"
    [ -z "$(temporary_items)" ] || fail "it left $(temporary_items | paste -sd ' ')"
    [ "$failures" = "$failures_before" ] || output refusal
done

start_xvfb "$work"

if [ "$program" = controlpanel ]; then
    echo "== KOVA Tavrin and the stand-in"
    name="control panel"
    failures_before=$failures
    start panel "DISPLAY=$x_display" "$script $quoted_build"
    # The first start of a prefix takes a minute or so.
    if ! wait_for_line "$work/panel.out" '^Listening on ' "$running" 300; then
        fail "the stand-in did not start"
    elif ! wait_for_line "$work/panel.out" '^command: printSettings json' "$running" 120; then
        fail "the stand-in received no \"printSettings json\" from the panel"
    fi
    folder=$(sed -n 's/^A throw-away Wine prefix for KOVA Tavrin is in \(.*\) (deleted when the panel closes)\.$/\1/p' "$work/panel.out")
    case $folder in
        "$work"/tmp/kova-try-controlpanel-windows.*) ;;
        *) fail "the folder it names is \"$folder\", not one of its temporary folder $work/tmp" ;;
    esac
    if [ "$failures" = "$failures_before" ]; then
        close_script_window "$folder" "KOVA Tavrin"
    fi
    wait_for_end 120
    [ "$status" = 0 ] || fail "exit status $status"
    [ -z "$folder" ] || [ ! -e "$folder" ] || fail "its folder $folder is still there"
    [ -z "$(temporary_items)" ] || fail "it left $(temporary_items | paste -sd ' ')"
    [ "$failures" = "$failures_before" ] || output panel
    [ "$failures" = 0 ] && echo "every check passed"
    exit $((failures > 0))
fi

echo "== KOVA Installer"
name=installer
failures_before=$failures
start installer "DISPLAY=$x_display" "$script $quoted_build"
wait_for_line "$work/installer.out" '^The installer guesses' "$running" 300 || fail "the script did not start the installer"
folder=$(sed -n 's/^A throw-away Wine prefix for KOVA Installer is in \(.*\)\.$/\1/p' "$work/installer.out")
case $folder in
    "$work"/tmp/kova-try-installer-windows.*) ;;
    *) fail "the folder it names is \"$folder\", not one of its temporary folder $work/tmp" ;;
esac
if [ "$failures" = "$failures_before" ]; then
    close_script_window "$folder" "KOVA Installation Tool v2.0"
fi
wait_for_end 120
[ "$status" = 0 ] || fail "exit status $status"

# What the script printed: the item, and the Windows path on the line below it.
printed() {
    sed -n "s/^  $1: *//p" "$work/installer.out"
}
printed_windows() {
    sed -n "/^  $1: /{n;s/^ *//;p}" "$work/installer.out"
}
if [ "$failures" = "$failures_before" ]; then
    prefix=$folder/wine/prefix
    zip=$(printed "release ZIP to pick")
    game=$(printed "game folder")
    documents=$(printed "documents folder")
    mods=$(printed "Mods folder")
    [ "$zip" = "$folder/KOVA_1.0.zip" ] || fail "the ZIP is $zip"
    [ "$(printed_windows "release ZIP to pick")" = "Z:${zip//\//\\}" ] || fail "the ZIP's Windows path is $(printed_windows "release ZIP to pick")"
    [ "$game" = "$prefix/drive_c/Program Files/EA Games/The Sims 4/" ] || fail "the game folder is $game"
    [ "$(printed_windows "game folder")" = "C:\\Program Files\\EA Games\\The Sims 4\\" ] || fail "the game folder's Windows path is $(printed_windows "game folder")"
    [ -f "${game}Game/Bin/TS4_x64.exe" ] || fail "no Game/Bin/TS4_x64.exe in $game"
    # Wine's own user folder: the one that is not Public.
    user=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n')
    [ "$documents" = "$prefix/drive_c/users/$user/Documents/Electronic Arts/The Sims 4" ] || fail "the documents folder is $documents"
    [ "$(printed_windows "documents folder")" = "C:\\users\\$user\\Documents\\Electronic Arts\\The Sims 4" ] \
        || fail "the documents folder's Windows path is $(printed_windows "documents folder")"
    if [ "$mods" != "$documents/Mods" ] || [ ! -d "$mods" ]; then
        fail "no Mods folder $mods"
    fi
    [ "$(printed "the installer's log")" = "$folder/KOVA Installer Log.txt" ] || fail "the log is $(printed "the installer's log")"
    # The release: the seven files it needs (and their folders), the test library as d3d11.dll.
    entries=$(bsdtar -tf "$zip" | grep -v '/$' | sort | paste -sd '|')
    expected="KOVA Mod/scripts/Client.py|KOVA Mod/scripts/CommandClient.py|KOVA Mod/scripts/Log.py|KOVA Mod/scripts/Message.py|KOVA Mod/scripts/SimulationClient.py|KOVA/Settings.ini|d3d11.dll"
    [ "$entries" = "$expected" ] || fail "the ZIP's files are $entries"
    bsdtar -xOf "$zip" d3d11.dll | cmp -s - "$fixture" || fail "the ZIP's d3d11.dll is not the plain test library"
    # The session ended with the installer (wineserver -k0 fails when no server runs).
    if WINEPREFIX=$prefix TMPDIR=$folder/tmp wineserver -k0 2>/dev/null; then
        fail "a Wine session still runs in $prefix"
    fi
    command=$(sed -n 's/^Start the installer on it again, e.g. to try the uninstall: //p' "$work/installer.out")
    [ "$command" = "bash scripts/try-installer.sh --windows $(printf '%q' "$folder")" ] || fail "the command to start it again is $command"
    grep -qxF "Remove it with: rm -rf $(printf '%q' "$folder")" "$work/installer.out" || fail "no rm -rf line"
fi
[ "$failures" = "$failures_before" ] || output installer

echo "== KOVA Installer again on its folder"
if [ "$failures" = "$failures_before" ]; then
    name="installer again"
    before=$(temporary_items)
    start again "DISPLAY=$x_display" "$command"
    if wait_for_line "$work/again.out" '^The installer guesses' "$running" 180; then
        grep -qxF "KOVA Installer starts again on the throw-away Wine prefix in $folder." "$work/again.out" \
            || fail "it does not start on $folder"
        grep -qF 'To try the uninstall, choose "Uninstall KOVA".' "$work/again.out" || fail "it does not say how to uninstall"
        close_script_window "$folder" "KOVA Installation Tool v2.0"
    else
        fail "the script did not start the installer again"
    fi
    wait_for_end 120
    [ "$status" = 0 ] || fail "exit status $status"
    [ "$(temporary_items)" = "$before" ] || fail "the temporary folder holds $(temporary_items | paste -sd ' ')"
    [ -f "$folder/KOVA_1.0.zip" ] || fail "the folder lost its ZIP"
    [ "$failures" = "$failures_before" ] || output again
fi

[ "$failures" = 0 ] && echo "every check passed"
exit $((failures > 0))
