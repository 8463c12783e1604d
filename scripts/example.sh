#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example
# programs on 4 processes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
cmake --build build --target run_example
