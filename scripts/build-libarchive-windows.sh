#!/usr/bin/env bash
# Cross-builds libarchive for 64-bit Windows with mingw-w64, once per machine, from Debian's
# source of the version that libarchive-dev has:
#   build-libarchive-windows.sh    prints the folder of the Windows libarchive as its last line
# The result lies in the cache of scripts/windows-dependency.sh, in libarchive-windows/
# (include/, lib/, bin/). It is reused while its stamp (source version, configure options,
# compiler version) stays the same; the source and the objects are deleted once it is
# installed. Its licence, and the source it was built from, are kept in
# libarchive-windows/licenses/.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/windows-dependency.sh"
dependency_init libarchive-windows "libarchive for Windows"

# The library reads and writes ZIP files with deflate (zlib); every other codec, the
# crypto and XML libraries, iconv (Windows converts names itself) and the programs are off.
# Debian's patches change Makefile.am and configure.ac for libarchive's own tests and
# pkg-config file only, so the shipped configure and Makefile.in are used as they are.
options=(
    --host=x86_64-w64-mingw32 --build="$(gcc -dumpmachine)"
    --prefix="$prefix" --disable-static --enable-shared
    --disable-maintainer-mode --disable-dependency-tracking
    --disable-bsdtar --disable-bsdcat --disable-bsdcpio
    --disable-acl --disable-xattr --disable-posix-regex-lib
    --with-zlib --without-bz2lib --without-libb2 --without-iconv --without-lz4
    --without-zstd --without-lzma --without-lzo2 --without-cng --without-mbedtls
    --without-nettle --without-openssl --without-xml2 --without-expat
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2
)

dependency_lock

wanted=$(dpkg-query -W -f='${source:Version}' libarchive-dev)
compiler=$(x86_64-w64-mingw32-gcc-posix --version | head -n 1)
stamp="libarchive $wanted with licences; $compiler; ${options[*]}"
dependency_reuse "$stamp"

echo "libarchive for Windows: building libarchive $wanted into $prefix (a few minutes)" >&2
rm -rf "$prefix" "$work"
mkdir -p "$work/build"
bash "$scripts/fetch-debian-source.sh" libarchive-dev "$work/debian"
build() {
    cd "$work/build"
    "$work/debian/source/configure" "${options[@]}"
    make -j"$(nproc)"
    make install
}
dependency_run build
mkdir -p "$prefix/licenses"
cp "$work/debian/source/COPYING" "$prefix/licenses/"
echo "libarchive $(cat "$work/debian/version")" >"$prefix/licenses/source"
dependency_done "$stamp"
