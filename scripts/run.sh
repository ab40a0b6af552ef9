#!/usr/bin/env bash
# Builds the recorder and starts it. On a machine with a display it runs there until its window
# is closed. Without one it starts a virtual display and the sound server, makes a short
# demonstration recording of a desktop-like scene with the pointer moving and clicking over it
# (scripts/demo.py), and prints where the file is, what ffprobe says of it and the path of a
# contact sheet of its frames.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build/win32"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && [ -z "${VANT_DEMO:-}" ]; then
    echo "Starting Vant Recorder on $DISPLAY"
    exec "$root/scripts/with-rig" "$root/scripts/wine-exec" ./vant.exe
fi
echo "No display: a demonstration recording on a virtual display"
unset DISPLAY
VANT_BUILD_DIR="$root/build/win32" VANT_SOURCE_DIR="$root" exec "$root/scripts/with-rig" python3 "$root/scripts/demo.py"
