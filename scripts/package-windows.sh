#!/usr/bin/env bash
# Writes the package for players from a Windows build (scripts/build-windows.sh):
#   package-windows.sh [BUILD_FOLDER]    (default: build-windows)
# BUILD_FOLDER/KOVA-Tools-<version>-win64.zip holds one folder of that name with both
# programs, the library, the libraries and Qt plugins they load, README.txt and the
# licence texts of what it ships (licenses/). Prints the zip's path as its last line.
set -euo pipefail
me=${0##*/}
cd "$(dirname "$0")/.."
build=${1:-build-windows}
cache=$build/CMakeCache.txt
if ! grep -q '^KOVA_WINDOWS_QT_DIR:' "$cache" 2>/dev/null; then
    echo "$me: $build holds no Windows build of the programs: run scripts/build-windows.sh $build first" >&2
    exit 1
fi
build=$(cd "$build" && pwd)
value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(value CMAKE_PROJECT_VERSION)
qt=$(value KOVA_WINDOWS_QT_DIR)
name=KOVA-Tools-$version-win64
bin=$build/bin
libarchive=$(cd "$bin" && ls libarchive-*.dll)

programs=("KOVA Tavrin.exe" "KOVA Installer.exe" KOVAInstall.dll)
libraries=(Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll Qt5Network.dll platforms/qwindows.dll
           styles/qwindowsvistastyle.dll "$libarchive" zlib1.dll
           libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
licences=("$qt/licenses/LICENSE.LGPL3|Qt" "$qt/licenses/LICENSE.GPL3|Qt" "$qt/licenses/copyright|Qt"
          "build-deps/libarchive/source/COPYING|libarchive"
          "/usr/share/doc/libz-mingw-w64/copyright|zlib"
          "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright|gcc"
          "/usr/share/doc/mingw-w64-x86-64-dev/copyright|mingw-w64")

stage=$(mktemp -d "$build/package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir -p "$folder/licenses"
for file in "${programs[@]}" "${libraries[@]}" "Tavrin Icon.png"; do
    mkdir -p "$folder/$(dirname "$file")"
    cp "$bin/$file" "$folder/$file"
done
# Debug information stays in the build.
for file in "${programs[@]}" "${libraries[@]}"; do
    x86_64-w64-mingw32-strip --strip-debug "$folder/$file"
done
for licence in "${licences[@]}"; do
    mkdir -p "$folder/licenses/${licence#*|}"
    cp "${licence%|*}" "$folder/licenses/${licence#*|}/"
done

source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
gcc_version=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix-runtime)
# Texts for Windows' editors, with Windows' line ends.
fill() {
    sed -e "s/@VERSION@/$version/g" \
        -e "s/@QT_VERSION@/$(cut -d' ' -f2 "$qt/licenses/source" | cut -d+ -f1)/g" \
        -e "s/@QT_SOURCE@/$(cut -d' ' -f1,2 "$qt/licenses/source")/g" \
        -e "s/@LIBARCHIVE_VERSION@/$(cut -d- -f1 build-deps/libarchive/version)/g" \
        -e "s/@LIBARCHIVE_SOURCE@/libarchive $(cat build-deps/libarchive/version)/g" \
        -e "s/@ZLIB_SOURCE@/$(source_of libz-mingw-w64)/g" \
        -e "s/@GCC_SOURCE@/$(source_of gcc-mingw-w64-x86-64-posix-runtime)/g" \
        -e "s/@GCC_VERSION@/${gcc_version%%-*}/g" \
        -e "s/@MINGW_SOURCE@/$(source_of mingw-w64-x86-64-dev)/g" \
        -e 's/$/\r/' "$1" >"$2"
}
fill package/README.txt "$folder/README.txt"
fill package/THIRD-PARTY.txt "$folder/licenses/THIRD-PARTY.txt"
if grep -q '@[A-Z_]*@' "$folder/README.txt" "$folder/licenses/THIRD-PARTY.txt"; then
    echo "$me: a text of the package was left unfilled" >&2
    exit 1
fi

zip=$build/$name.zip
rm -f "$zip"
(cd "$stage" && bsdtar --format zip -cf "$zip" "$name")
echo "$zip"
