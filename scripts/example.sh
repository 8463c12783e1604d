#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example
# programs on 4 processes: hello, hello_f, and the LU solves lu_solve and
# lu_solve_f, which fail the script when their residual check fails, the
# 3-D FFTs fft3d and fft3d_f, which fail it when their round trip does, and
# the 2-D Poisson solves by CG with Jacobi poisson_cg and poisson_cg_f,
# which fail it when their true residual is not below 1e-8.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
cmake --build build --target run_example
