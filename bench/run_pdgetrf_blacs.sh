#!/usr/bin/env bash
# run_pdgetrf_blacs.sh KOV_PROGRAM REF_PROGRAM ROUNDS [n] [repetitions]
# Runs ScaLAPACK's LU on the library's grid layer and on ScaLAPACK's own
# BLACS, alternately ROUNDS times on 4 processes (MPIEXEC, MPIEXEC_FLAGS),
# and prints the best time of each in the benchmarks' report line. A failed
# check in either program fails the run and prints no time.
set -u
if [ $# -lt 3 ]; then
  echo "usage: run_pdgetrf_blacs.sh KOV_PROGRAM REF_PROGRAM ROUNDS [n] [repetitions]" >&2
  exit 2
fi
kov=$1 ref=$2 rounds=$3
shift 3
run="${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n 4"
out=
for ((i = 0; i < rounds; ++i)); do
  for prog in "$kov" "$ref"; do
    one=$($run "$prog" "$@" 2>&1)
    rc=$?
    if [ "$rc" -ne 0 ]; then
      grep -v ' s |' <<<"$one"
      grep -q '^FAILED: ' <<<"$one" || echo "FAILED: $(basename "$prog") exited with status $rc"
      exit 1
    fi
    out+="$one"$'\n'
  done
done
# Each program prints "pdgetrf_blacs: <n>x<n> ... | <label> <seconds> s | <rate> <value>".
awk -F' [|] ' -v rounds="$rounds" '
  /^pdgetrf_blacs: / {
    split($2, f, " ")
    if (!(f[1] in t) || f[2] + 0 < t[f[1]]) t[f[1]] = f[2] + 0
    config = $1; sub(/^pdgetrf_blacs: /, "", config)
    n = config + 0
  }
  END {
    if (!("kov" in t) || !("scalapack" in t)) { print "FAILED: a program printed no time"; exit 1 }
    gflop = 2 * n * n * n / 3 / 1e9
    printf "pdgetrf_blacs: %s, %d alternate runs of each build | pdgetrf_ on the library %.4g s, pdgetrf_ on ScaLAPACK BLACS %.4g s | GFLOP/s (2n^3/3 flops) %.4g vs %.4g | t_kov/t_peer %.3f\n",
           config, rounds, t["kov"], t["scalapack"], gflop / t["kov"], gflop / t["scalapack"], t["kov"] / t["scalapack"]
  }' <<<"$out"
