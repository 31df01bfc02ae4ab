#!/usr/bin/env bash
# Cross-builds Qt for 64-bit Windows with mingw-w64, once per machine, from Debian's qtbase
# source of the version that qtbase5-dev has (Debian's patches applied):
#   build-qt-windows.sh        prints the folder of the Windows Qt as its last line
# The result lies in the cache of scripts/windows-dependency.sh, in qt-windows/. It is
# reused while its stamp (source version, configure options, compiler version) stays the
# same; the source and the build tree are deleted once Qt is installed. moc, uic and rcc are
# built as Linux programs. Qt's licences, and the source it was built from, are kept in
# qt-windows/licenses/.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/windows-dependency.sh"
dependency_init qt-windows "Qt for Windows"

# Qt's win32-g++ mkspecs call ${CROSS_COMPILE}g++: the posix threads variant of the compiler,
# whose C++ runtime the project's programs share, is put first under those names.
tools=$work/tools
compilers() {
    rm -rf "$tools"
    mkdir -p "$tools"
    ln -s "$(command -v x86_64-w64-mingw32-gcc-posix)" "$tools/x86_64-w64-mingw32-gcc"
    ln -s "$(command -v x86_64-w64-mingw32-g++-posix)" "$tools/x86_64-w64-mingw32-g++"
}

# Widgets, Network and Test for the two programs and their tests; the windows, offscreen and
# minimal platform plugins. Debian's source has no wintab, hence no tablet events.
options=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -opensource -confirm-license -release -shared -prefix "$prefix"
    -nomake examples -nomake tests
    -no-opengl -no-icu -no-dbus -no-vulkan -no-direct2d -no-ssl -no-openssl
    -qt-zlib -qt-libpng -no-libjpeg -no-gif -qt-freetype -qt-pcre -qt-harfbuzz -qt-doubleconversion
    -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printer
    -no-feature-bearermanagement -no-feature-tabletevent
)

dependency_lock

wanted=$(dpkg-query -W -f='${source:Version}' qtbase5-dev)
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n 1)
stamp="qtbase $wanted with licences; $compiler; ${options[*]}"
dependency_reuse "$stamp"

echo "Qt for Windows: building qtbase $wanted into $prefix (about 120 processor-minutes)" >&2
rm -rf "$prefix" "$work"
mkdir -p "$work/build"
bash "$scripts/fetch-debian-source.sh" qtbase5-dev "$work/debian"
compilers
jobs=$(nproc)
build() {
    cd "$work/build"
    export PATH=$tools:$PATH
    # configure builds qmake with plain make.
    MAKEFLAGS=-j$jobs "$work/debian/source/configure" "${options[@]}"
    make -j"$jobs"
    make install
}
dependency_run build
# What a package of programs built with it ships: Qt's licences, with the copyright file
# that lists those of its third-party parts, and where the source comes from.
mkdir -p "$prefix/licenses"
for text in LICENSE.LGPL3 LICENSE.GPL3 LICENSE.GPL3-EXCEPT LICENSE.GPL2 debian/copyright; do
    cp "$work/debian/source/$text" "$prefix/licenses/"
done
echo "qtbase-opensource-src $(cat "$work/debian/version")" >"$prefix/licenses/source"
dependency_done "$stamp"
