#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# KOV_SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build
[ "${KOV_SANITIZE:-OFF}" = ON ] && build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE="${KOV_SANITIZE:-OFF}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 600
