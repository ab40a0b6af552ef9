#!/usr/bin/env bash
# Cross-builds libx264 and libmp3lame as static i686-w64-mingw32 libraries from Debian's
# source packages. The result lands in a cache folder named after both versions, so a second
# run costs nothing. Prints the folder on stdout.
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
key=$(echo "x264-${x264_ver}_lame-${lame_ver}" | tr ':+~' '___')
prefix=$cache_base/deps/$key
if [ -f "$prefix/.done" ]; then
    echo "$prefix"
    exit 0
fi

work=$cache_base/deps/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
echo "build-deps: fetching x264 $x264_ver and lame $lame_ver" >&2
apt-get source -qq --download-only x264 lame >/dev/null 2>&1 || apt-get source --download-only x264 lame >&2
for dsc in x264_*.dsc lame_*.dsc; do
    dpkg-source -x --no-check "$dsc" >/dev/null
done

(
    cd x264-*/
    # Debian's packaging builds x264 through its own rules; a plain configure is what we want.
    ./configure --host=i686-w64-mingw32 --cross-prefix=i686-w64-mingw32- --prefix="$prefix" \
        --enable-static --disable-cli --bit-depth=8 --disable-opencl \
        --disable-avs --disable-swscale --disable-lavf --disable-ffms --disable-gpac --disable-lsmash \
        >"$work/x264-configure.log" 2>&1 || { cat "$work/x264-configure.log" >&2; exit 1; }
    make -j"$jobs" >"$work/x264-make.log" 2>&1 || { tail -n 50 "$work/x264-make.log" >&2; exit 1; }
    make install-lib-static >/dev/null 2>&1
) &
x264_pid=$!

(
    cd lame-*/
    # lame's configure does not recognise this GCC and would otherwise build at -O0 without its SSE code.
    CFLAGS="-O3 -msse -msse2 -mfpmath=sse -fno-strict-aliasing" \
        ./configure --host=i686-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
        --disable-frontend --disable-decoder --enable-nasm \
        >"$work/lame-configure.log" 2>&1 || { cat "$work/lame-configure.log" >&2; exit 1; }
    make -j"$jobs" >"$work/lame-make.log" 2>&1 || { tail -n 50 "$work/lame-make.log" >&2; exit 1; }
    make install >/dev/null 2>&1
) &
lame_pid=$!

wait $x264_pid
wait $lame_pid
# Keep the licences beside the libraries; the distribution ships them.
cp "$work"/x264-*/COPYING "$prefix/COPYING.x264"
cp "$work"/lame-*/COPYING "$prefix/COPYING.lame"
rm -rf "$work"
touch "$prefix/.done"
echo "$prefix"
