#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks.
set -euo pipefail
packages=(build-essential cmake pkg-config gfortran libc-bin
          openmpi-bin libopenmpi-dev libscalapack-openmpi-dev
          libopenblas-dev liblapack-dev libparpack2-dev
          libfftw3-dev libfftw3-mpi-dev googletest libgtest-dev
          scalapack-mpi-test)
# The C header of PARPACK's ISO-C wrappers, for the iterative eigen drivers.
packages+=(libarpack2-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
