#!/usr/bin/env bash
# Installs the library into a scratch prefix, then builds and runs the C
# example against it twice: through find_package(KOV) and through pkg-config.
set -euo pipefail
build_dir=$1 source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
lib=$(ls -d "$prefix"/lib*/ | head -1)
test -e "$lib"/libkov.so.1
objdump -p "$lib"/libkov.so.1 | grep -q 'SONAME *libkov.so.1'

cmake -S "$source_dir/tests/install/consumer" -B "$prefix/consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" -DKOV_EXAMPLE="$source_dir/examples/hello.c" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
LD_LIBRARY_PATH="$lib" ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n 2 "$prefix/consumer/consumer" | grep -q "running on 2 processes"

export PKG_CONFIG_PATH="$lib/pkgconfig"
mpicc "$source_dir/examples/hello.c" $(pkg-config --cflags --libs kov) -o "$prefix/hello_pc"
LD_LIBRARY_PATH="$lib" ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n 2 "$prefix/hello_pc" | grep -q "running on 2 processes"

# The transforms' dependency: libkov needs FFTW's double and float
# libraries, and both package descriptions name them. The listings are
# read from here-strings: grep -q stops at the first match, and a writer
# into a pipe would then die of SIGPIPE, which pipefail reports.
headers=$(objdump -p "$lib"/libkov.so.1)
requires=$(pkg-config --print-requires-private kov)
for l in libfftw3.so.3 libfftw3f.so.3; do
  grep -q "NEEDED *$l" <<< "$headers"
done
grep -qx 'fftw3' <<< "$requires"
grep -qx 'fftw3f' <<< "$requires"
grep -q 'NAMES fftw3f' "$lib"/cmake/KOV/KOVConfig.cmake
echo "installed package builds and runs"
