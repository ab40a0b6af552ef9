#!/usr/bin/env bash
# Builds everything and runs every test (native, Wine, end to end) in the test rig; ends with
# CTest's summary. The run has a time limit, VANT_TEST_MINUTES (70 by default, so that a fresh
# machine's set-up, build and tests stay within a 90-minute CI job): at that time
# CTest ends the test in progress, starts no other and prints its summary with the failures
# ("The stop time has been passed"); three minutes later, should CTest itself hang, it is ended.
# A test without a time limit of its own gets 10 minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root"
minutes=${VANT_TEST_MINUTES:-70}
stop=$(date -d "+$minutes min" +%H:%M:%S)
exec "$root/scripts/with-rig" timeout --kill-after=30 $((minutes * 60 + 180)) \
    ctest --test-dir build --output-on-failure -j"${JOBS:-2}" --timeout 600 --stop-time "$stop" "$@"
