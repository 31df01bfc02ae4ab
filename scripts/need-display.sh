# Sourced by the scripts that start a Qt program: without a display the program would abort
# with Qt's message about its platform plugin. QT_QPA_PLATFORM names the platform itself,
# as for offscreen or a VNC server.
#   need_display PROGRAM_NAME "$0" "$@"
# returns when there is a display; otherwise says how to get one and exits with status 1.
need_display() {
    local program=$1 script=$2 again argument
    shift 2
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
        return 0
    fi
    again="xvfb-run -a bash $(printf '%q' "$script")"
    for argument in "$@"; do
        again+=" $(printf '%q' "$argument")"
    done
    {
        echo "$program needs a display, and there is none here: neither DISPLAY nor"
        echo "WAYLAND_DISPLAY is set (as over SSH, in a container or on a server). Either"
        echo "  - run this script from a terminal of a desktop session, or"
        echo "  - run it under a virtual display (scripts/setup-debian.sh installs xvfb-run):"
        echo "      $again"
    } >&2
    exit 1
}
