# Sourced by try-common.sh: the Wine prefix of a throw-away folder for the Windows build.
# Wine runs through scripts/wine-run.sh, one session per folder: the folder's wine/ is its
# state (the prefix, and the home folder that Wine links the user's folders to), and tmp/ is
# Wine's TMPDIR, where it keeps the folder of its server's socket. The user's own ~/.wine and
# Documents stay as they are.
# shellcheck shell=bash

wine_run=$repository/scripts/wine-run.sh
# The d3d11.dll that the program loads (KOVA_WINE_D3D11 of wine-run.sh), unless the user set it.
wine_d3d11=b
# Whether the script started the folder's Wine session.
wine_session=

# Exits with a message unless Wine is installed; the script's session is one of its own
# prefix, never a test run's.
need_wine() {
    local command
    for command in wine wineserver; do
        if ! command -v "$command" >/dev/null; then
            echo "$command is missing: scripts/setup-debian.sh installs Wine" >&2
            exit 1
        fi
    done
    unset KOVA_WINE_RUN_SESSION WINEPREFIX
}

# The folder's Wine prefix.
wine_prefix() {
    echo "$folder/wine/prefix"
}

in_wine() {
    TMPDIR=$folder/tmp KOVA_WINE_D3D11=${KOVA_WINE_D3D11:-$wine_d3d11} "$wine_run" "$folder/wine" "$@"
}

# in_wine in place of the shell, for a program started in the background.
exec_in_wine() {
    TMPDIR=$folder/tmp KOVA_WINE_D3D11=${KOVA_WINE_D3D11:-$wine_d3d11} exec "$wine_run" "$folder/wine" "$@"
}

start_wine_session() {
    echo "Starting its Wine session (the first start of a prefix takes a minute)..."
    wine_session=1
    in_wine --start-session
}

# Ends the folder's Wine session, if the script started it, with every program in it.
# shellcheck disable=SC2317 # run by the EXIT trap
end_wine_session() {
    if [ -n "$wine_session" ]; then
        wine_session=
        in_wine --end-session || true
    fi
}

# The Windows name of a path: drive C: is the prefix's drive_c, and Wine shows the POSIX
# root as drive Z:.
windows_path() {
    local path drive_c
    drive_c=$(wine_prefix)/drive_c
    case $1 in
        "$drive_c"/*) path="C:${1#"$drive_c"}" ;;
        *) path="Z:$1" ;;
    esac
    printf '%s' "${path//\//\\}"
}

# The user's Documents in the prefix: wine-run.sh makes the links to the home folder plain
# folders, so it is drive_c/users/<user>/Documents.
documents_folder() {
    local found=() candidate
    for candidate in "$(wine_prefix)"/drive_c/users/*/Documents; do
        case $candidate in */users/Public/Documents) continue ;; esac
        [ -d "$candidate" ] && [ ! -L "$candidate" ] && found+=("$candidate")
    done
    if [ "${#found[@]}" != 1 ]; then
        echo "cannot tell the user's Documents folder in $(wine_prefix)/drive_c/users: ${found[*]:-none}" >&2
        return 1
    fi
    echo "${found[0]}"
}
