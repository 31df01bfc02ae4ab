#!/usr/bin/env bash
# The package for players, unpacked into a fresh Wine prefix on a virtual display of its own:
#   package-test.sh PACKAGE_SCRIPT BUILD WINE_RUN WINDOW_PROBE FAKESERVER RESOURCE_PROBE
# Every library that a file of the package imports is in the package or is Windows' own
# (the prefix's system32); the package holds the two programs and no test program or
# import library. Every other file is a .txt file with Windows' line ends; every text of
# /usr/share/common-licenses/ that one names is shipped, and THIRD-PARTY.txt names every
# library shipped. Both programs hold their manifest (the installer asks for administrator
# rights, the panel runs as its caller), icon and version information; the library holds its
# version information. Started from its folder with nothing else on the path, KOVA Tavrin
# connects to the stand-in for the mod's command server and fetches the settings, and
# KOVA Installer shows its first dialog; each closes when its window is asked to.
set -euo pipefail

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
package_script=$(absolute "$1")
build=$(cd "$2" && pwd)
wine_run=$(absolute "$3")
probe=$(absolute "$4")
fakeserver=$(absolute "$5")
resource_probe=$(absolute "$6")

work=$(mktemp -d "$build/package-test.XXXXXX")
state=$work/wine
# shellcheck source=../common/shell-test-support.sh
source "$(dirname "$0")/../common/shell-test-support.sh"
cleanup() {
    local status=$?
    [ -d "$state/prefix" ] && "$wine_run" "$state" --end-session || true
    if [ "$status" -ne 0 ] && [ -s "$state/session.log" ]; then
        echo "The Wine session's log:" >&2
        tail -n 40 "$state/session.log" | sed 's/^/    /' >&2
    fi
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM


# Ends every program of the session, and starts a new one.
restart_session() {
    "$wine_run" "$state" --start-session
}

zip=$(bash "$package_script" "$build" | tail -n 1)
package_name=$(basename "$zip" .zip)

# The virtual display, before the session: Wine's desktop starts with the session.
start_xvfb "$work"
export DISPLAY=$x_display
unset WINEPATH

"$wine_run" "$state" --start-session
bsdtar -xf "$zip" -C "$state/prefix/drive_c"
package=$state/prefix/drive_c/$package_name
system32=$state/prefix/drive_c/windows/system32

echo "== what the package holds"
programs=$(cd "$package" && find . -iname '*.exe' | sort | paste -sd ' ')
[ "$programs" = "./KOVA Installer.exe ./KOVA Tavrin.exe" ] || fail "the programs are $programs"
extra=$(cd "$package" && find . -iname '*.a' -o -iname '*.lib' -o -iname '*test*' | paste -sd ' ')
[ -z "$extra" ] || fail "it holds $extra"
[ -f "$package/README.txt" ] || fail "no README.txt"
[ -f "$package/licenses/Qt/LICENSE.LGPL3.txt" ] || fail "no Qt licence"

echo "== the texts"
while IFS= read -r -d '' file; do
    text=${file#"$package"/}
    [[ $text == *.txt ]] || fail "$text does not end in .txt"
    ! LC_ALL=C grep -qv $'\r$' "$file" || fail "$text has lines without Windows' line end"
done < <(find "$package" -type f ! -iname '*.exe' ! -iname '*.dll' ! -iname '*.png' -print0)
referred=$( (grep -rhoa --include='*.txt' --exclude=THIRD-PARTY.txt '/usr/share/common-licenses/[A-Za-z0-9._+-]*' \
                  "$package/licenses" || true) \
           | sed 's|.*/||; s/\.*$//' | sort -u)
[ -n "$referred" ] || fail "no licence text names a text of /usr/share/common-licenses/"
for licence in $referred; do
    [ -f "$package/licenses/common-licenses/$licence.txt" ] \
        || fail "a licence text names /usr/share/common-licenses/$licence, but licenses/common-licenses/$licence.txt is missing"
done
while read -r library; do
    grep -qF "$library" "$package/licenses/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt does not name $library"
done < <(cd "$package" && find . -iname '*.dll' ! -name KOVAInstall.dll -printf '%P\n')

echo "== the libraries each file imports"
lower() { tr '[:upper:]' '[:lower:]'; }
shipped=$(cd "$package" && find . -maxdepth 1 -iname '*.dll' -printf '%f\n' | lower)
system=$(find "$system32" -maxdepth 1 -iname '*.dll' -printf '%f\n' | lower)
while IFS= read -r -d '' file; do
    while read -r import; do
        import=$(lower <<<"$import")
        if ! grep -qxF "$import" <<<"$shipped" && ! grep -qxF "$import" <<<"$system"; then
            fail "${file#"$package"/} imports $import, which is neither in the package nor Windows' own"
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$package" \( -iname '*.exe' -o -iname '*.dll' \) -print0)

echo "== the resources of each file"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
IFS=. read -r major minor patch tweak <<<"$version"
fixed_version=${major:-0}.${minor:-0}.${patch:-0}.${tweak:-0}
resources=$work/resources.txt
# Each file, and the execution level that its manifest asks for (none: it has no manifest).
for entry in "KOVA Installer.exe|requireAdministrator" "KOVA Tavrin.exe|asInvoker" "KOVAInstall.dll|"; do
    file=${entry%|*} level=${entry#*|}
    if ! (cd "$package" && "$wine_run" "$state" "$resource_probe" "$file") 2>&1 | tr -d '\r' >"$resources" \
        || ! grep -q '^fixed version: ' "$resources"; then
        fail "no version information in $file: $(tail -n 2 "$resources")"
        continue
    fi
    echo "$file:"
    grep -v '^manifest: ' "$resources" | sed 's/^/    /'
    for line in "ProductName: KOVA Tools" "ProductVersion: $version" "FileVersion: $version" \
        "fixed version: $fixed_version" "OriginalFilename: $file"; do
        grep -qxF "$line" "$resources" || fail "$file: its version information has no \"$line\""
    done
    manifest=$(sed -n 's/^manifest: //p' "$resources")
    if [ -z "$level" ]; then
        [ -z "$manifest" ] || fail "$file holds a manifest: $manifest"
        continue
    fi
    grep -q "<requestedExecutionLevel level=\"$level\"" <<<"$manifest" \
        || fail "$file: its manifest does not ask for $level: ${manifest:-no manifest}"
    # Windows 10 and 11
    grep -q '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' <<<"$manifest" \
        || fail "$file: its manifest does not name Windows 10 as supported"
    grep -qx 'icon groups: 1' "$resources" && grep -qE '^icon: [0-9]+x[0-9]+$' "$resources" \
        || fail "$file holds no icon that the shell can show"
done

# Runs a program of the package from its folder, as a double click does; Wine's own
# d3d11.dll, as Windows' own on a player's machine.
start_program() {
    (cd "$package" && KOVA_WINE_D3D11=b exec "$wine_run" "$state" "$1") >"$work/$1.log" 2>&1 &
}

# Asks the program's window to close once it shows, and waits for the program's end. A
# program that ends first, or whose windows Wine has no driver for, has shown none (its
# probe ends with the session).
# Wine's server kills (SIGKILL) what is left of a program's Unix process half a second after
# the program's Windows side has ended; on a busy machine its Unix libraries' teardown can
# take longer. Such a program ended as Windows sees it: the probe reports that end and its
# exit code, and the program's Unix process was still running when it did.
close_window() {
    local program=$1 process=$2 title=$3 probing status=0 unix outlived=no code
    "$wine_run" "$state" "$probe" --report-end "$title" >"$work/probe.log" 2>&1 &
    probing=$!
    while kill -0 "$probing" 2>/dev/null && kill -0 "$process" 2>/dev/null \
        && ! grep -q "no driver could be loaded" "$work/$program.log" \
        && ! grep -q '^ended with exit code' "$work/probe.log"; do
        sleep 0.05
    done
    if grep -q '^ended with exit code' "$work/probe.log"; then
        # By now wine-run.sh waits for the program's Unix process, its only child.
        unix=$(pgrep -P "$process" | head -n 1 || true)
        [ -n "$unix" ] && [[ $(ps -o stat= -p "$unix") =~ ^[^Z] ]] && outlived=yes
    fi
    if ! grep -q "^shown: " "$work/probe.log"; then
        kill "$probing" 2>/dev/null || true
        wait "$probing" 2>/dev/null || true
        fail "$program showed no window \"$title\": $(tail -n 2 "$work/probe.log"; tail -n 3 "$work/$program.log")"
        kill -0 "$process" 2>/dev/null && restart_session
    fi
    wait "$process" || status=$?
    wait "$probing" 2>/dev/null || true
    code=$(sed -n 's/^ended with exit code \([0-9]*\).*/\1/p' "$work/probe.log")
    if [ "$status" -eq 137 ] && [ "$outlived" = yes ] && [ "$code" = 0 ]; then
        echo "$program ended with exit code 0; Wine's server then killed its Unix process, which outlived that end"
    elif [ "$status" -ne 0 ]; then
        fail "$program ended with status $status: $(tail -n 5 "$work/$program.log"; tail -n 1 "$work/probe.log")"
    fi
}

echo "== KOVA Tavrin and the stand-in"
"$wine_run" "$state" "$fakeserver" >"$work/server.log" 2>&1 &
server=$!
# At most 120 s each: a program that cannot start may wait on a message box for good.
wait_for_line "$work/server.log" '^Listening on' "$server" 120 || fail "the stand-in did not start: $(tail -n 3 "$work/server.log")"
start_program "KOVA Tavrin.exe"
panel=$!
wait_for_line "$work/server.log" '^command: printSettings json' "$panel" 120 \
    || fail "KOVA Tavrin did not fetch the settings: $(tail -n 5 "$work/KOVA Tavrin.exe.log")"
close_window "KOVA Tavrin.exe" "$panel" "KOVA Tavrin"
cat "$work/server.log"

echo "== KOVA Installer"
start_program "KOVA Installer.exe"
close_window "KOVA Installer.exe" "$!" "KOVA Installation Tool v2.0"

[ "$failures" -eq 0 ] && echo "every check passed"
exit $((failures > 0))
