# Sourced by the scripts that make throw-away trees for KOVA Installer and start it there.

# The installer writes its log anew on every run, so the earlier log in FOLDER moves aside
# first: "KOVA Installer Log 1.txt" is the oldest. Sets earlier_log to where it went, or to
# nothing when there was none.
#   keep_log FOLDER
keep_log() {
    local folder=$1 number=1
    local log="$folder/KOVA Installer Log.txt"
    earlier_log=
    [ -e "$log" ] || [ -L "$log" ] || return 0
    while [ -e "$folder/KOVA Installer Log $number.txt" ] || [ -L "$folder/KOVA Installer Log $number.txt" ]; do
        number=$((number + 1))
    done
    earlier_log="$folder/KOVA Installer Log $number.txt"
    mv -- "$log" "$earlier_log"
}

# A release ZIP of the mod: LIBRARY as d3d11.dll, and the mod's settings and scripts. It is
# laid out in WORK, a new folder, which goes again.
#   write_release_zip LIBRARY ZIP WORK
write_release_zip() {
    local library=$1 zip=$2 release=$3 file
    mkdir "$release"
    mkdir -p "$release/KOVA" "$release/KOVA Mod/scripts"
    cp "$library" "$release/d3d11.dll"
    for file in "KOVA/Settings.ini" "KOVA Mod/scripts/Client.py" "KOVA Mod/scripts/CommandClient.py" \
                "KOVA Mod/scripts/Log.py" "KOVA Mod/scripts/Message.py" "KOVA Mod/scripts/SimulationClient.py"; do
        printf 'contents of %s' "$file" >"$release/$file"
    done
    bsdtar --format zip -cf "$zip" -C "$release" d3d11.dll KOVA "KOVA Mod"
    rm -rf -- "$release"
}
