#!/usr/bin/env bash
# scripts/try-installer.sh against a stand-in for KOVA Installer, in a build folder of its
# own: the stand-in records what it was given and checks the tree it starts in against the
# library's own tables (game folder, Mods, system libraries, release ZIP entries). The
# script's caller has a home, a Wine prefix, settings and a temporary folder of its own,
# which must stay as they were. Given a tree that it made, the script starts the stand-in
# again on it, with the earlier log kept; any other folder it refuses and leaves alone.
# Usage: try-installer-test.sh [FIXTURE_LIBRARY]   (default: ./build's plain test library)
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../common/shell-test-support.sh
source "$repository/tests/common/shell-test-support.sh"
fixture=${1:-$repository/build/tests/install/fixtures/plain/d3d11.dll}
if [ ! -f "$fixture" ] || [ "$(head -c 4 "$fixture" | od -An -c | tr -d ' ')" != '177ELF' ]; then
    echo "$fixture is no shared object: build first with bash scripts/build.sh" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The library's tables, read from its sources.
table() {
    sed -n "/$2/,/};/p" "$repository/install/src/$1" | grep -o '"[^"]*"' | tr -d '"'
}
libraries=$(table Libraries.cpp 'REQUISITE_LIBRARIES\[\] = {')
zip_entries=$(table ZIPValidation.cpp 'ZIP_REQUIRED_FILES\[[0-9]*\] = {')
install_folders=$(table Directories.cpp 'INSTALLATION_DIR_POSTFIXES\[[0-9]*\] = {')
for list in libraries zip_entries install_folders; do
    if [ -z "${!list}" ]; then
        echo "cannot read the $list of the library from install/src" >&2
        exit 1
    fi
done
[ "$(wc -l <<<"$libraries")" = 12 ] || { echo "the library names $(wc -l <<<"$libraries") libraries, not 12" >&2; exit 1; }

build=$work/build
mkdir -p "$build/installer" "$build/tests/install/fixtures/plain"
cp "$fixture" "$build/tests/install/fixtures/plain/d3d11.dll"
# The stand-in records its environment and working folder, notes each fault of the tree
# it finds, and exits as FAKE_EXIT says.
cat >"$build/installer/KOVA Installer" <<'INSTALLER'
#!/usr/bin/env bash
record=$KOVA_TEST_RECORD
mkdir -p "$record"
{
    echo "pwd=$(pwd -P)"
    for name in HOME TMPDIR WINEPREFIX XAUTHORITY DISPLAY QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME; do
        echo "$name=${!name-(unset)}"
    done
} >"$record/env"
problems=$record/problems
: >"$problems"
problem() { echo "$*" >>"$problems"; }

# Exactly one game folder that the library guesses, on drive C:.
found=()
for drive in c d e f g; do
    while IFS= read -r folder; do
        if [ -f "$WINEPREFIX/dosdevices/$drive:/$folder/Game/Bin/TS4_x64.exe" ]; then
            found+=("$drive:/$folder")
        fi
    done <<<"$KOVA_TEST_INSTALL_FOLDERS"
done
[ "${found[*]-}" = "c:/Program Files/EA Games/The Sims 4/" ] || problem "game folders: ${found[*]-none}"
[ -d "$HOME/Documents/Electronic Arts/The Sims 4/Mods" ] || problem "no Mods in the documents"
[ -d "$TMPDIR" ] || problem "no temporary folder $TMPDIR"
for name in $KOVA_TEST_LIBRARIES; do
    cmp -s "$KOVA_TEST_FIXTURE" "$WINEPREFIX/drive_c/windows/system32/$name" \
        || problem "system32/$name is not the test library"
done

zips=(KOVA*.zip)
if [ "${zips[*]}" != KOVA_1.0.zip ]; then
    problem "release ZIPs: ${zips[*]}"
else
    listing=$(bsdtar -tf KOVA_1.0.zip)
    while IFS= read -r entry; do
        grep -qxF -- "$entry" <<<"$listing" || problem "no $entry in the ZIP"
    done <<<"$KOVA_TEST_ZIP_ENTRIES"
    bsdtar -xOf KOVA_1.0.zip d3d11.dll | cmp -s - "$KOVA_TEST_FIXTURE" || problem "the ZIP's d3d11.dll is not the test library"
fi
# Like the installer, it writes its log anew into its working folder, and it installs: what
# an earlier run installed in the tree is recorded.
mods="$HOME/Documents/Electronic Arts/The Sims 4/Mods"
echo "installed before=$(cat "$mods/installed" 2>/dev/null || echo nothing)" >>"$record/env"
echo "${KOVA_TEST_RUN:-a run}" >"$mods/installed"
echo "log of ${KOVA_TEST_RUN:-a run}" >"KOVA Installer Log.txt"
exit "${FAKE_EXIT:-0}"
INSTALLER
chmod +x "$build/installer/KOVA Installer"
missing_build=$work/no-build
mkdir -p "$missing_build/tests/install/fixtures/plain"
cp "$fixture" "$missing_build/tests/install/fixtures/plain/d3d11.dll"

# What the caller owns: none of it may change.
caller_home=$work/home
mkdir -p "$caller_home/Documents/Electronic Arts/The Sims 4/Mods" "$caller_home/.wine/drive_c/windows/system32" \
    "$work/prefix/drive_c/windows/system32" "$work/config" "$work/tmp"
echo "the user's mod" >"$caller_home/Documents/Electronic Arts/The Sims 4/Mods/mine.package"
echo "the user's kernel32" >"$caller_home/.wine/drive_c/windows/system32/kernel32.dll"
echo "the user's kernel32" >"$work/prefix/drive_c/windows/system32/kernel32.dll"
echo "cookie" >"$caller_home/.Xauthority"
echo "settings" >"$work/config/QtProject.conf"
snapshot() {
    (cd "$work" && find home prefix config -exec stat -c '%n %F %s %a %y' {} + && find home prefix config -type f -exec sha256sum {} +) | sort
}
before=$(snapshot)

# name | environment of the script | build folder | its exit status | XAUTHORITY given, or - if not started
cases=(
    "no display||$build|1|-"
    "empty DISPLAY and WAYLAND_DISPLAY|DISPLAY= WAYLAND_DISPLAY=|$build|1|-"
    "no installer built|DISPLAY=:7|$missing_build|1|-"
    "X display, cookie in the home folder|DISPLAY=:7|$build|0|$caller_home/.Xauthority"
    "X display, cookie named|DISPLAY=:7 XAUTHORITY=$work/cookie|$build|0|$work/cookie"
    "platform named, own prefix and settings|QT_QPA_PLATFORM=offscreen WINEPREFIX=$work/prefix XDG_CONFIG_HOME=$work/config|$build|0|(unset)"
    "installer fails|WAYLAND_DISPLAY=wayland-7 FAKE_EXIT=3|$build|3|(unset)"
)

given() {
    sed -n "s/^$1=//p" "$work/record/env"
}

for case in "${cases[@]}"; do
    IFS='|' read -r name environment build_folder expected_status xauthority <<<"$case"
    failures_before=$failures
    rm -rf "$work/record"
    status=0
    # shellcheck disable=SC2086 # the case's assignments, one word each
    (cd "$repository" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XAUTHORITY -u WINEPREFIX \
        -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u FAKE_EXIT \
        HOME="$caller_home" TMPDIR="$work/tmp" KOVA_TEST_RECORD="$work/record" KOVA_TEST_FIXTURE="$fixture" \
        KOVA_TEST_LIBRARIES="$libraries" KOVA_TEST_ZIP_ENTRIES="$zip_entries" \
        KOVA_TEST_INSTALL_FOLDERS="$install_folders" $environment \
        timeout 30 bash scripts/try-installer.sh "$build_folder") >"$work/out" 2>"$work/err" </dev/null || status=$?

    [ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
    trees=()
    while IFS= read -r -d '' tree; do
        trees+=("$tree")
    done < <(find "$work/tmp" -mindepth 1 -maxdepth 1 -print0)
    if [ "$xauthority" = - ]; then
        [ ! -e "$work/record" ] || fail "the installer was started"
        [ "${#trees[@]}" = 0 ] || fail "left in the temporary folder: ${trees[*]}"
        if [ "$build_folder" = "$build" ]; then
            for line in "needs a display" "desktop session" "xvfb-run -a bash scripts/try-installer.sh $build"; do
                grep -qF -- "$line" "$work/err" || fail "no \"$line\" in the message"
            done
        else
            grep -qF "$build_folder/installer/KOVA Installer is missing" "$work/err" || fail "no message about the build"
        fi
    elif [ ! -e "$work/record/env" ]; then
        fail "the installer was not started"
    elif [ "${#trees[@]}" != 1 ]; then
        fail "the temporary folder holds ${#trees[@]} items, not the one tree"
    else
        tree=${trees[0]}
        [ "$(given pwd)" = "$tree" ] || fail "started in $(given pwd), not in the tree $tree"
        for variable in HOME TMPDIR WINEPREFIX; do
            case "$(given "$variable")" in
                "$tree"/*) ;;
                *) fail "$variable is $(given "$variable"), outside the tree" ;;
            esac
        done
        for variable in XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME; do
            [ "$(given "$variable")" = "(unset)" ] || fail "$variable is $(given "$variable")"
        done
        [ "$(given XAUTHORITY)" = "$xauthority" ] || fail "XAUTHORITY is $(given XAUTHORITY), expected $xauthority"
        if [ -s "$work/record/problems" ]; then
            fail "the tree: $(paste -sd ';' "$work/record/problems")"
        fi
        for line in "release ZIP to pick:  $tree/KOVA_1.0.zip" "The folder stays, to look at the result: $tree"; do
            grep -qF -- "$line" "$work/out" || fail "no \"$line\" in the output"
        done
        [ -f "$tree/KOVA_1.0.zip" ] || fail "the tree was not kept"
        rm -rf "$tree"
    fi
    [ "$(snapshot)" = "$before" ] || fail "the caller's home, prefix or settings changed: $(diff <(echo "$before") <(snapshot) | head -5)"
    [ "$failures" = "$failures_before" ] || show_output "$work/out" "$work/err"
done

# Again on a tree that the script made: the command that it prints at its end starts the
# stand-in in the same tree, on what the earlier run installed, with the earlier log kept.
run_script() {
    # shellcheck disable=SC2086 # the case's assignments, one word each
    (cd "$repository" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XAUTHORITY -u WINEPREFIX \
        -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u FAKE_EXIT \
        HOME="$caller_home" TMPDIR="$work/tmp" KOVA_TEST_RECORD="$work/record" KOVA_TEST_FIXTURE="$fixture" \
        KOVA_TEST_LIBRARIES="$libraries" KOVA_TEST_ZIP_ENTRIES="$zip_entries" \
        KOVA_TEST_INSTALL_FOLDERS="$install_folders" DISPLAY=:7 $1 \
        timeout 30 bash -c "$2") >"$work/out" 2>"$work/err" </dev/null
}
again_line() {
    sed -n 's/^Start the installer on it again, e.g. to try the uninstall: //p' "$work/out"
}

name="again on a tree that the script made"
failures_before=$failures
rm -rf "$work/record"
run_script KOVA_TEST_RUN=install "bash scripts/try-installer.sh $(printf '%q' "$build")" || fail "the first run failed"
tree=$(find "$work/tmp" -mindepth 1 -maxdepth 1)
command=$(again_line)
[ -n "$command" ] || fail "no command to start the installer again"
[ "$command" = "bash scripts/try-installer.sh $(printf '%q' "$tree")" ] || fail "the command is $command"
grep -qxF "Remove it with: rm -rf $(printf '%q' "$tree")" "$work/out" || fail "no rm -rf line"
# Each run is started with the command that the run before printed.
for run in uninstall reinstall; do
    [ "$failures" -gt "$failures_before" ] && break
    rm -rf "$work/record"
    status=0
    run_script "KOVA_TEST_RUN=$run" "$command" || status=$?
    [ "$status" = 0 ] || fail "run \"$run\": exit status $status"
    [ "$(given pwd)" = "$tree" ] || fail "run \"$run\" started in $(given pwd), not in the tree $tree"
    for variable in HOME TMPDIR WINEPREFIX; do
        [ "$(given "$variable")" = "$tree/$(case $variable in HOME) echo home ;; TMPDIR) echo tmp ;; *) echo wine ;; esac)" ] \
            || fail "run \"$run\": $variable is $(given "$variable")"
    done
    [ ! -s "$work/record/problems" ] || fail "run \"$run\", the tree: $(paste -sd ';' "$work/record/problems")"
    [ "$(find "$work/tmp" -mindepth 1 -maxdepth 1)" = "$tree" ] || fail "run \"$run\" made another tree"
    [ "$(again_line)" = "$command" ] || fail "run \"$run\" prints $(again_line)"
    grep -qF "To try the uninstall, choose \"Uninstall KOVA\"." "$work/out" || fail "run \"$run\" does not say how to uninstall"
done
if [ "$failures" = "$failures_before" ]; then
    [ "$(given "installed before")" = uninstall ] || fail "the last run found $(given "installed before") installed"
    # The log of every run, the oldest first.
    logs=()
    for log in "KOVA Installer Log 1.txt" "KOVA Installer Log 2.txt" "KOVA Installer Log.txt"; do
        logs+=("$(cat "$tree/$log" 2>/dev/null || echo "no $log")")
    done
    [ "${logs[*]}" = "log of install log of uninstall log of reinstall" ] || fail "the logs: ${logs[*]}"
    grep -qxF "  the earlier log:      $tree/KOVA Installer Log 2.txt" "$work/out" || fail "the earlier log is not named"
fi
[ "$failures" = "$failures_before" ] || show_output "$work/out" "$work/err"

# Folders that the script did not make: refused with a message, nothing started or changed.
not_a_tree=$work/not-a-tree
mkdir -p "$not_a_tree/empty" "$not_a_tree/file-mark/home" "$not_a_tree/file-mark/wine" "$not_a_tree/file-mark/tmp"
echo "the user's notes" >"$not_a_tree/file-mark/.try-installer"
cp -a "$tree" "$not_a_tree/unmarked"
rm -f "$not_a_tree/unmarked/.try-installer"
cp -a "$tree" "$not_a_tree/linked-mark"
mv "$not_a_tree/linked-mark/.try-installer" "$not_a_tree/mark" 2>/dev/null || true
ln -s ../mark "$not_a_tree/linked-mark/.try-installer"
cp -a "$tree" "$not_a_tree/linked-home"
rm -rf "$not_a_tree/linked-home/home"
ln -s "$caller_home" "$not_a_tree/linked-home/home"
rm -rf "$tree"
snapshot_refused() {
    (cd "$work" && find not-a-tree -exec stat -c '%n %F %s %a %y' {} + && find not-a-tree -type f -exec sha256sum {} +) | sort
}
refused_before=$(snapshot_refused)
# name | folder
refusals=(
    "an empty folder|$not_a_tree/empty"
    "the caller's home|$caller_home"
    "a mark that another file holds|$not_a_tree/file-mark"
    "a tree without its mark|$not_a_tree/unmarked"
    "a tree whose mark is a link|$not_a_tree/linked-mark"
    "a tree whose home is a link|$not_a_tree/linked-home"
    "no such folder|$not_a_tree/missing"
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r name folder <<<"$refusal"
    failures_before=$failures
    rm -rf "$work/record"
    status=0
    run_script "" "bash scripts/try-installer.sh $(printf '%q' "$folder")" || status=$?
    [ "$status" = 1 ] || fail "exit status $status, expected 1"
    [ ! -e "$work/record" ] || fail "the installer was started"
    grep -qF "$folder is not a folder that this script made" "$work/err" || fail "no message that names the folder"
    [ -z "$(find "$work/tmp" -mindepth 1 -maxdepth 1)" ] || fail "a tree was made"
    [ "$(snapshot_refused)" = "$refused_before" ] || fail "the folders changed: $(diff <(echo "$refused_before") <(snapshot_refused) | head -5)"
    [ "$(snapshot)" = "$before" ] || fail "the caller's home, prefix or settings changed"
    [ "$failures" = "$failures_before" ] || show_output "$work/out" "$work/err"
done

[ "$failures" = 0 ] && echo "all ${#cases[@]} cases, the runs again on a tree and ${#refusals[@]} refusals passed"
exit $((failures > 0))
