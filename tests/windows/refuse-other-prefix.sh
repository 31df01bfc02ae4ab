#!/usr/bin/env bash
# Runs the prefix tests in a Wine prefix other than the build folder's, one that holds a
# game installation on every usual folder of C:, the game's documents and files on
# drives D: to H:, and checks that they refuse to start and change nothing there.
#   refuse-other-prefix.sh WINE_RUN STATE PROGRAM
# WINE_RUN is scripts/wine-run.sh, which makes the other prefix in the folder STATE the first time.
set -euo pipefail
# shellcheck source=../common/shell-test-support.sh
source "$(dirname "$0")/../common/shell-test-support.sh"

wine_run=$1
state=$2
program=$3

# The other prefix's Wine session is this script's alone: it ends with the script.
trap '"$wine_run" "$state" --end-session' EXIT
"$wine_run" "$state" cmd /c exit 0
state=$(cd "$state" && pwd -P)
drive_c=$state/prefix/drive_c
documents=$(find "$drive_c/users" -mindepth 2 -maxdepth 2 -name Documents -not -path '*/Public/*' | head -n 1)
[ -n "$documents" ] || { echo "the other prefix has no Documents folder" >&2; exit 1; }

for folder in "Program Files/EA Games" "Program Files (x86)/Steam/steamapps/common" "Games" \
              "Program Files (x86)/Origin Games"; do
    mkdir -p "$drive_c/$folder/The Sims 4/Game/Bin"
    echo game >"$drive_c/$folder/The Sims 4/Game/Bin/TS4_x64.exe"
done
mkdir -p "$documents/Electronic Arts/The Sims 4/Mods/KOVA Mod" "$documents/Electronic Arts/The Sims 4/saves"
echo script >"$documents/Electronic Arts/The Sims 4/Mods/KOVA Mod/Client.py"
echo save >"$documents/Electronic Arts/The Sims 4/saves/slot1.save"
for letter in d e f g h; do
    mkdir -p "$state/drives/$letter/Games/The Sims 4"
    echo "$letter" >"$state/drives/$letter/photos.txt"
done

# Every item that the tests create, delete or move aside, with its size and time.
snapshot() {
    find "$drive_c/Program Files" "$drive_c/Program Files (x86)" "$drive_c/Games" "$documents" \
         "$drive_c/windows/system32" "$state/drives" -printf '%p %y %s %T@\n' | sort
}
before=$(snapshot)

status=0
output=$("$wine_run" "$state" "$program" 2>&1) || status=$?

[ "$status" -ne 0 ] || fail "the prefix tests ran in $state/prefix"
if ! grep -qF "Refusing to run: " <<<"$output" || ! grep -qF "WINEPREFIX is $state/prefix" <<<"$output"; then
    fail "no refusal naming the prefix"
fi
diff <(echo "$before") <(snapshot) >&2 || fail "the other prefix changed"
echo "$output"
exit $((failures > 0))
