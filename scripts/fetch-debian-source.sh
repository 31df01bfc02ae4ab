#!/usr/bin/env bash
# Fetches Debian's source of an installed package, with Debian's patches applied:
#   fetch-debian-source.sh PACKAGE FOLDER
# PACKAGE is an installed binary package (libarchive-dev, qtbase5-dev); the source of its
# version is unpacked into FOLDER/source, with FOLDER/version naming the version fetched
# and FOLDER/wanted the one asked for.
# A later call for the same version does nothing. apt fetches through a source list and
# package lists of its own in FOLDER/apt, so the machine's apt set-up stays as it is.
set -euo pipefail
me=${0##*/}
if [ $# -ne 2 ]; then
    echo "usage: $me PACKAGE FOLDER" >&2
    exit 2
fi
package=$1
mkdir -p "$2"
folder=$(cd "$2" && pwd)

version=$(dpkg-query -W -f='${source:Version}' "$package")
if [ "$(cat "$folder/wanted" 2>/dev/null || true)" = "$version" ] && [ -d "$folder/source/debian" ]; then
    exit 0
fi
source_package=$(dpkg-query -W -f='${source:Package}' "$package")
rm -rf "$folder/apt" "$folder/source" "$folder/version" "$folder/wanted" "$folder/download"
mkdir -p "$folder/apt/sources.list.d" "$folder/apt/lists/partial" "$folder/apt/cache/archives/partial" \
    "$folder/download"
# The same mirrors and suites as the machine's own list, for sources.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$folder/apt/sources.list.d/debian.sources"
else
    cat >"$folder/apt/sources.list.d/debian.sources" <<'SOURCES'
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
apt_options=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$folder/apt/sources.list.d"
    -o Dir::State::Lists="$folder/apt/lists"
    -o Dir::Cache="$folder/apt/cache"
    -o APT::Sandbox::User=root
)
unreachable() {
    echo "$me: Debian's package registry could not be reached to fetch the source of $source_package;" \
         "check the network and apt's mirrors, then try again" >&2
    exit 1
}
# apt only warns of a mirror it cannot reach unless told that any error is one.
apt-get "${apt_options[@]}" --error-on=any update -qq || unreachable

offered=$(apt-cache "${apt_options[@]}" showsrc --only-source "$source_package" 2>/dev/null \
          | sed -n 's/^Version: //p')
if [ -z "$offered" ]; then
    echo "$me: Debian's package registry offers no source of $source_package" >&2
    exit 1
fi
wanted=$source_package=$version
if ! grep -qxF "$version" <<<"$offered"; then
    echo "$me: $source_package $version is not offered as source; fetching the newest one offered" >&2
    wanted=$source_package
fi
if ! (cd "$folder/download" && apt-get "${apt_options[@]}" source -qq --only-source "$wanted"); then
    echo "$me: the source of $source_package could not be downloaded or unpacked (apt says why above)" >&2
    exit 1
fi
mv "$folder/download/$source_package"-*/ "$folder/source"
rm -rf "$folder/download"
dpkg-parsechangelog -l "$folder/source/debian/changelog" -S Version >"$folder/version"
echo "$version" >"$folder/wanted"
