#!/usr/bin/env bash
# Cross-builds libx264 and libmp3lame as static i686-w64-mingw32 libraries from Debian's
# source packages. The result lands in a cache folder named after both versions, so a second
# run costs nothing. Prints the folder on stdout. The source packages stay beside the libraries
# (source/, with the build commands in source/BUILDING.txt): the distribution ships them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache_base=${VANT_CACHE:-$root/.cache}
jobs=${JOBS:-$(nproc)}

x264_ver=$(apt-cache showsrc x264 | awk '/^Version:/{print $2; exit}')
lame_ver=$(apt-cache showsrc lame | awk '/^Version:/{print $2; exit}')
if [ -z "$x264_ver" ] || [ -z "$lame_ver" ]; then
    echo "build-deps: no source package found; run scripts/setup.sh first" >&2
    exit 1
fi
# The build flags, in one place: used below and written into source/BUILDING.txt.
x264_flags=(--host=i686-w64-mingw32 --cross-prefix=i686-w64-mingw32- --enable-static --disable-cli --bit-depth=8
    --disable-opencl --disable-avs --disable-swscale --disable-lavf --disable-ffms --disable-gpac --disable-lsmash)
# lame's configure does not recognise this GCC and would otherwise build at -O0 without its SSE code.
lame_cflags="-O3 -msse -msse2 -mfpmath=sse -fno-strict-aliasing"
lame_flags=(--host=i686-w64-mingw32 --disable-shared --enable-static --disable-frontend --disable-decoder --enable-nasm)

key=$(echo "x264-${x264_ver}_lame-${lame_ver}" | tr ':+~' '___')
prefix=$cache_base/deps/$key
fetch_sources() {
    apt-get source -qq --download-only "x264=$x264_ver" "lame=$lame_ver" >/dev/null 2>&1 ||
        apt-get source --download-only "x264=$x264_ver" "lame=$lame_ver" >&2
}

building_notes() {
    cat <<NOTES
Corresponding source of the libraries linked into vant.exe and x264vfw.dll

x264 $x264_ver and lame $lame_ver: Debian's source packages (the .dsc, the upstream .orig tarball and the
Debian .debian tarball) exactly as the build used them. Unpacking applies Debian's patches:
    dpkg-source -x x264/x264_*.dsc
    dpkg-source -x lame/lame_*.dsc

Cross-compiler: $(i686-w64-mingw32-gcc --version | head -n 1); assembler: $(nasm -v)

x264 (in its unpacked folder):
    ./configure ${x264_flags[*]} --prefix=PREFIX
    make
    make install-lib-static

lame (in its unpacked folder):
    CFLAGS="$lame_cflags" ./configure ${lame_flags[*]} --prefix=PREFIX
    make
    make install

Both are static libraries (PREFIX/lib/libx264.a, PREFIX/lib/libmp3lame.a) linked into the program and
the codec driver with -static -static-libgcc -static-libstdc++.
NOTES
}

# Moves the downloaded source packages of folder $1 into the cache in one step.
keep_sources() {
    local staging=$prefix/source.new.$$
    rm -rf "$staging"
    mkdir -p "$staging/x264" "$staging/lame"
    cp "$1"/x264_*.dsc "$1"/x264_*.orig.tar.* "$1"/x264_*.debian.tar.* "$staging/x264/"
    cp "$1"/lame_*.dsc "$1"/lame_*.orig.tar.* "$1"/lame_*.debian.tar.* "$staging/lame/"
    building_notes >"$staging/BUILDING.txt"
    mv "$staging" "$prefix/source"
}

if [ -f "$prefix/.done" ]; then
    # A cache made before the sources were kept: fetch the same versions once.
    if [ ! -f "$prefix/source/BUILDING.txt" ]; then
        fetched=$(mktemp -d)
        echo "build-deps: fetching the source packages of x264 $x264_ver and lame $lame_ver" >&2
        (cd "$fetched" && fetch_sources)
        rm -rf "$prefix/source"
        keep_sources "$fetched"
        rm -rf "$fetched"
    fi
    echo "$prefix"
    exit 0
fi

work=$cache_base/deps/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
echo "build-deps: fetching x264 $x264_ver and lame $lame_ver" >&2
fetch_sources
for dsc in x264_*.dsc lame_*.dsc; do
    dpkg-source -x --no-check "$dsc" >/dev/null
done

(
    cd x264-*/
    # Debian's packaging builds x264 through its own rules; a plain configure is what we want.
    ./configure "${x264_flags[@]}" --prefix="$prefix" >"$work/x264-configure.log" 2>&1 || { cat "$work/x264-configure.log" >&2; exit 1; }
    make -j"$jobs" >"$work/x264-make.log" 2>&1 || { tail -n 50 "$work/x264-make.log" >&2; exit 1; }
    make install-lib-static >/dev/null 2>&1
) &
x264_pid=$!

(
    cd lame-*/
    CFLAGS="$lame_cflags" ./configure "${lame_flags[@]}" --prefix="$prefix" >"$work/lame-configure.log" 2>&1 || { cat "$work/lame-configure.log" >&2; exit 1; }
    make -j"$jobs" >"$work/lame-make.log" 2>&1 || { tail -n 50 "$work/lame-make.log" >&2; exit 1; }
    make install >/dev/null 2>&1
) &
lame_pid=$!

wait $x264_pid
wait $lame_pid
# Keep the licences beside the libraries; the distribution ships them.
cp "$work"/x264-*/COPYING "$prefix/COPYING.x264"
cp "$work"/lame-*/COPYING "$prefix/COPYING.lame"
keep_sources "$work"
rm -rf "$work"
touch "$prefix/.done"
echo "$prefix"
