#!/usr/bin/env bash
# Builds the recorder and starts it: on this machine's display when there is one, otherwise on a
# virtual display of the test rig (with a screenshot to look at). Runs until the window is closed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build/win32"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "Starting Vant Recorder on $DISPLAY"
else
    echo "No display: starting Vant Recorder on a virtual display"
fi
exec "$root/scripts/with-rig" bash -c '
    "'"$root"'/scripts/wine-exec" ./vant.exe &
    pid=$!
    sleep 3
    if [ -z "${VANT_QUIET:-}" ]; then
        import -window root "'"$root"'/build/win32/screen.png" 2>/dev/null && echo "Screenshot: '"$root"'/build/win32/screen.png"
    fi
    wait $pid'
