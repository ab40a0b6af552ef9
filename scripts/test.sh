#!/usr/bin/env bash
# Builds everything and runs every test (native, Wine, end to end) in the test rig; ends with
# CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root"
exec "$root/scripts/with-rig" ctest --test-dir build --output-on-failure -j"${JOBS:-2}" "$@"
