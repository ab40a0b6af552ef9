#!/usr/bin/env bash
# Turns a fresh Debian 12 machine (as root) into one that builds and tests the recorder:
# cross toolchain, Wine (32-bit), Xvfb, sound server, media tools, fonts, the zh_CN locale.
# Idempotent: when everything is present it only checks and says nothing.
set -euo pipefail

packages=(
    g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-tools
    cmake make g++ nasm pkg-config dpkg-dev ca-certificates
    wine wine32:i386 libgl1:i386
    # Wine takes a second monitor from Xinerama: without the 32-bit library it silently shows one
    libxinerama1:i386
    xvfb xdotool x11-utils imagemagick ffmpeg
    # an X server whose screen changes size at run time (xrandr -s), for the display-size test
    tigervnc-standalone-server x11-xserver-utils
    pulseaudio pulseaudio-utils sox
    fonts-wine fonts-wqy-microhei locales
    googletest clang-format python3 file procps git xz-utils
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-plugins-base-apps x264
    # readers of AVI files that the project did not write, for the players' table
    vlc-bin vlc-plugin-base mplayer mediainfo
    nsis
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    need_update=1
fi

# Debian's source packages of x264 and lame are fetched with apt-get source.
if ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The mirror of the existing entries, in either format of apt's source lists.
    mirror=$( { grep -hs '^URIs:' /etc/apt/sources.list.d/debian.sources || true; } | awk 'NR==1{print $2}')
    if [ -z "$mirror" ]; then
        mirror=$( { grep -hs '^deb ' /etc/apt/sources.list || true; } | awk 'NR==1{print $2}')
    fi
    [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
    $SUDO tee /etc/apt/sources.list.d/vant-src.sources >/dev/null <<SRC
Types: deb-src
URIs: $mirror
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    need_update=1
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
    echo "setup: installing ${#missing[@]} packages" >&2
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq >/dev/null
    if [ ${#missing[@]} -gt 0 ]; then
        $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
fi
