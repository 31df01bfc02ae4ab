# Sourced by the scripts that cross-build a dependency of the Windows build once per machine
# (build-qt-windows.sh, build-libarchive-windows.sh). Each lies in a cache outside every
# clone: $KOVA_CACHE, or kova-tools/ in the user's cache folder
# (${XDG_CACHE_HOME:-$HOME/.cache}), in a prefix of its own, built while a lock of its own
# is held and reused while the stamp in prefix/built-from stays the same.

# dependency_init NAME TITLE: sets cache, prefix ($cache/NAME) and work ($cache/NAME-work,
# the source and build tree, deleted once built); TITLE names the dependency in messages.
dependency_init() {
    dependency_name=$1
    dependency_title=$2
    cache=${KOVA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kova-tools}
    prefix=$cache/$dependency_name
    work=$cache/$dependency_name-work
    mkdir -p "$cache"
}

# Holds the dependency's lock until the script ends; says so first when another build of
# it holds the lock.
dependency_lock() {
    local lock=$cache/$dependency_name.lock
    exec 9>"$lock"
    if ! flock -n 9; then
        echo "$dependency_title: waiting for another build of it (lock $lock)" >&2
        flock 9
    fi
}

# dependency_reuse STAMP: prints the prefix and ends the script when it was built as STAMP says.
dependency_reuse() {
    if [ "$(cat "$prefix/built-from" 2>/dev/null || true)" = "$1" ]; then
        echo "$dependency_title: reusing $prefix" >&2
        echo "$prefix"
        exit 0
    fi
}

# dependency_run COMMAND...: runs the command, stopping at its first failing step, with its
# output in the work folder's log. When it fails, shows the log's end, keeps the whole log
# in the cache, deletes the work folder and ends the script.
dependency_run() {
    local log=$work/build.log status
    set +e
    (set -e; "$@") >"$log" 2>&1
    status=$?
    set -e
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        mv "$log" "$cache/$dependency_name-failed.log"
        rm -rf "$work"
        echo "${0##*/}: $dependency_title failed to build; the whole log is $cache/$dependency_name-failed.log" >&2
        exit 1
    fi
}

# dependency_done STAMP: marks the prefix as built as STAMP says, deletes the work folder and
# prints the prefix.
dependency_done() {
    echo "$1" >"$prefix/built-from"
    rm -rf "$work" "$cache/$dependency_name-failed.log"
    echo "$dependency_title: built into $prefix ($(du -sh "$prefix" | cut -f1))" >&2
    echo "$prefix"
}
