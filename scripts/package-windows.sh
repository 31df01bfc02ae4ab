#!/usr/bin/env bash
# Writes the package for players from a Windows build (scripts/build-windows.sh):
#   package-windows.sh [BUILD_FOLDER]    (default: build-windows)
# BUILD_FOLDER/KOVA-Tools-<version>-win64.zip holds one folder of that name: what the
# build's install rules ship (cmake/WindowsRuntime.cmake: both programs, the library, the
# libraries and Qt plugins they load, stripped of their debug information, and their
# licence texts in licenses/), README.txt and licenses/THIRD-PARTY.txt. Everything comes
# from the build folder, the source tree and the caches of Qt and libarchive that it was
# configured with.
# Prints the zip's path as its last line.
set -euo pipefail
me=${0##*/}
cd "$(dirname "$0")/.."
build=${1:-build-windows}
if ! grep -q '^KOVA_WINDOWS_LIBARCHIVE_DLL:' "$build/CMakeCache.txt" 2>/dev/null \
        || ! grep -q '^KOVA_WINDOWS_QT_DIR:PATH=.' "$build/CMakeCache.txt"; then
    echo "$me: $build holds no Windows build of the programs: run scripts/build-windows.sh $build first" >&2
    exit 1
fi
build=$(cd "$build" && pwd)
value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(value CMAKE_PROJECT_VERSION)
qt=$(value KOVA_WINDOWS_QT_DIR)
libarchive=$(value KOVA_WINDOWS_LIBARCHIVE_DIR)
texts=$(value CMAKE_HOME_DIRECTORY)/package
for source in "$qt/licenses/source" "$libarchive/licenses/source"; do
    if [ ! -f "$source" ]; then
        echo "$me: $source is missing: run scripts/build-windows.sh $build again" >&2
        exit 1
    fi
done
name=KOVA-Tools-$version-win64

stage=$(mktemp -d "$build/package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
if ! cmake --install "$build" --prefix "$folder" --strip >"$stage/install.log" 2>&1; then
    cat "$stage/install.log" >&2
    echo "$me: the build's files could not be installed: build it first (scripts/build-windows.sh $build)" >&2
    exit 1
fi

source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
upstream() { cut -d' ' -f2 "$1" | sed 's/[+-].*//'; }
gcc_version=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix-runtime)
# Texts for Windows' editors, with Windows' line ends.
fill() {
    sed -e "s/@VERSION@/$version/g" \
        -e "s/@QT_VERSION@/$(upstream "$qt/licenses/source")/g" \
        -e "s/@QT_SOURCE@/$(cat "$qt/licenses/source")/g" \
        -e "s/@LIBARCHIVE_VERSION@/$(upstream "$libarchive/licenses/source")/g" \
        -e "s/@LIBARCHIVE_SOURCE@/$(cat "$libarchive/licenses/source")/g" \
        -e "s/@LIBARCHIVE_DLL@/$(value KOVA_WINDOWS_LIBARCHIVE_DLL)/g" \
        -e "s/@ZLIB_SOURCE@/$(source_of libz-mingw-w64)/g" \
        -e "s/@ZLIB_PACKAGE@/libz-mingw-w64 $(dpkg-query -W -f='${Version}' libz-mingw-w64)/g" \
        -e "s/@GCC_SOURCE@/$(source_of gcc-mingw-w64-x86-64-posix-runtime)/g" \
        -e "s/@GCC_PACKAGE@/gcc-mingw-w64-x86-64-posix-runtime $gcc_version/g" \
        -e "s/@GCC_VERSION@/${gcc_version%%-*}/g" \
        -e "s/@MINGW_SOURCE@/$(source_of mingw-w64-x86-64-dev)/g" \
        -e "s/@MINGW_PACKAGE@/mingw-w64-x86-64-dev $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)/g" \
        -e 's/\r*$/\r/' "$1" >"$2"
}
fill "$texts/README.txt" "$folder/README.txt"
fill "$texts/THIRD-PARTY.txt" "$folder/licenses/THIRD-PARTY.txt"
if grep -q '@[A-Z_]*@' "$folder/README.txt" "$folder/licenses/THIRD-PARTY.txt"; then
    echo "$me: a text of the package was left unfilled" >&2
    exit 1
fi

zip=$build/$name.zip
rm -f "$zip"
(cd "$stage" && bsdtar --format zip -cf "$zip" "$name")
echo "$zip"
