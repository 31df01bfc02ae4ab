# Sourced by the scripts that start KOVA Installer again in a folder they made.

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
