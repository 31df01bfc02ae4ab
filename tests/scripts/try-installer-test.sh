#!/usr/bin/env bash
# scripts/try-installer.sh against a stand-in for KOVA Installer, in a build folder of its
# own: the stand-in records what it was given and checks the tree it starts in against the
# library's own tables (game folder, Mods, system libraries, release ZIP entries). The
# script's caller has a home, a Wine prefix, settings and a temporary folder of its own,
# which must stay as they were.
# Usage: try-installer-test.sh [FIXTURE_LIBRARY]   (default: ./build's plain test library)
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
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

failures=0
fail() {
    echo "FAIL ($name): $*" >&2
    failures=$((failures + 1))
}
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
        for line in "release ZIP to pick:  $tree/KOVA_1.0.zip" "The tree stays, to look at the result: $tree"; do
            grep -qF -- "$line" "$work/out" || fail "no \"$line\" in the output"
        done
        [ -f "$tree/KOVA_1.0.zip" ] || fail "the tree was not kept"
        rm -rf "$tree"
    fi
    [ "$(snapshot)" = "$before" ] || fail "the caller's home, prefix or settings changed: $(diff <(echo "$before") <(snapshot) | head -5)"
    if [ "$failures" -gt "$failures_before" ]; then
        sed 's/^/  stdout: /' "$work/out" >&2
        sed 's/^/  stderr: /' "$work/err" >&2
    fi
done

[ "$failures" = 0 ] && echo "all ${#cases[@]} cases passed"
exit $((failures > 0))
