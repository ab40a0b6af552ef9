#!/usr/bin/env bash
# Builds both configurations into build/: build/native (pure logic, GoogleTest, sanitizers) and
# build/win32 (the program, the codec driver, the tools and the Win32 tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
"$root/scripts/setup.sh"
deps=$("$root/scripts/build-deps.sh")
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/native -j"$jobs" -- --no-print-directory >/dev/null
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVANT_DEPS_DIR="$deps" >/dev/null
cmake --build build/win32 -j"$jobs" -- --no-print-directory >/dev/null
# One CTest run covers both configurations.
cat >build/CTestTestfile.cmake <<CT
subdirs("native" "win32")
CT
