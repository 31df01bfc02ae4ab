#!/usr/bin/env bash
# Cross-compiles Debian's libarchive source of the version that libarchive-dev has, fetched
# into build-deps/libarchive, with mingw-w64 and installs it into the Windows build folder:
#   build-libarchive-windows.sh [BUILD_FOLDER]    (default: build-windows)
# The library goes to BUILD_FOLDER/libarchive, where the Windows build finds it. It is
# built once: a later run with the same source and options reuses it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-windows}
bash scripts/fetch-debian-source.sh libarchive-dev build-deps/libarchive
source_dir=$PWD/build-deps/libarchive/source
mkdir -p "$build"
build=$(cd "$build" && pwd)
prefix=$build/libarchive
objects=$build/libarchive-build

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
stamp="$(cat build-deps/libarchive/version) ${options[*]}"
if [ "$(cat "$prefix/built-from" 2>/dev/null || true)" = "$stamp" ]; then
    echo "libarchive for Windows: reusing $prefix"
    exit 0
fi

echo "libarchive for Windows: building $(cat build-deps/libarchive/version) into $prefix"
rm -rf "$prefix" "$objects"
mkdir -p "$objects"
log=$objects/build.log
if ! (cd "$objects" && "$source_dir/configure" "${options[@]}" && make -j"$(nproc)" && make install) \
        >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "libarchive for Windows failed to build; the whole log is $log" >&2
    exit 1
fi
echo "$stamp" >"$prefix/built-from"
