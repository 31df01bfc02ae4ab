#!/usr/bin/env bash
# Installs what building and testing KOVA Tools needs on Debian 12 (run as root), and
# fetches Debian's libarchive source for the Windows check into build-deps/.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd "$(dirname "$0")/.."
packages=(
    cmake g++ make pkg-config
    qtbase5-dev qtbase5-dev-tools
    libarchive-dev libarchive-tools
    libgtest-dev googletest
    fonts-dejavu-core
    xvfb xauth  # xvfb-run, for trying the control panel without a desktop session
    g++-mingw-w64-x86-64-posix wine64 wine
    dpkg-dev libz-mingw-w64-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows check cross-builds the libarchive version the Linux build links
# (scripts/build-libarchive-windows.sh). apt fetches its source through a source list
# and package lists of its own, so the machine's apt set-up stays as it is.
fetch_libarchive_source() {
    local deps=$PWD/build-deps wanted
    wanted=$(dpkg-query -W -f='${source:Version}' libarchive-dev)
    if [ "$(cat "$deps/libarchive/wanted" 2>/dev/null || true)" = "$wanted" ] \
            && [ -f "$deps/libarchive/source/configure" ]; then
        return
    fi
    rm -rf "$deps/apt" "$deps/libarchive"
    mkdir -p "$deps/apt/sources.list.d" "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" \
        "$deps/libarchive"
    # The same mirrors and suites as the machine's own list, for sources.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >"$deps/apt/sources.list.d/debian.sources"
    else
        cat >"$deps/apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    fi
    local apt_options=(
        -o Dir::Etc::SourceList=/dev/null
        -o Dir::Etc::SourceParts="$deps/apt/sources.list.d"
        -o Dir::State::Lists="$deps/apt/lists"
        -o Dir::Cache="$deps/apt/cache"
        -o APT::Sandbox::User=root
    )
    apt-get "${apt_options[@]}" update -qq
    (
        cd "$deps/libarchive"
        if ! apt-get "${apt_options[@]}" source -qq --only-source "libarchive=$wanted"; then
            echo "libarchive $wanted is not offered as source; fetching the newest one offered" >&2
            apt-get "${apt_options[@]}" source -qq --only-source libarchive
        fi
        mv libarchive-*/ source
        dpkg-parsechangelog -l source/debian/changelog -S Version >version
    )
    echo "$wanted" >"$deps/libarchive/wanted"
}
fetch_libarchive_source
