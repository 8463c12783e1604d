#!/usr/bin/env bash
# scalapack_testers.sh LIBRARY INPUTS TESTER...
# Runs ScaLAPACK's own testers (Debian's scalapack-mpi-test, built against
# Open MPI) on 4 processes with their default input files, those in the
# folder INPUTS taking their place (the same grids, fewer and smaller
# problems), and LIBRARY preloaded, so that every BLACS call binds to the
# library's grid layer rather than to ScaLAPACK's own BLACS. LIBRARY is a
# preload list: the library, then the test modules that mend the installed
# ScaLAPACK (scalapack_lacon_mend.cpp). Passes when
# every tester ends with status 0 and a summary of only passed (or
# skipped) cases. Exits 77 (skipped) when the testers are not installed.
set -u
lib=$1 inputs=$2
shift 2
dir=
for d in /usr/lib/x86_64-linux-gnu/scalapack/openmpi-tests /usr/lib/*/scalapack/openmpi-tests; do
  if [ -x "$d/xdlu" ]; then dir=$d; break; fi
done
if [ -z "$dir" ]; then
  echo "skipped: scalapack-mpi-test is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$dir"/*.dat "$work"/
ln -sf "$inputs"/*.dat "$work"/
cd "$work" || exit 1

run() {  # run OUTPUT [mpiexec options...] TESTER
  local out=$1
  shift
  timeout 240 ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n 4 "$@" >"$out" 2>&1
}
summary() { grep -E 'tests (completed|skipped)' "$1"; }

failed=0
for t in "$@"; do
  # An invalid safety level makes the library warn as it starts: the proof
  # that the testers' BLACS calls reached it.
  run ours.out -x LD_PRELOAD="$lib" -x KOV_SAFETY=invalid "$dir/$t"
  rc=$?
  problem=
  if [ "$rc" -ne 0 ]; then
    problem="exit status $rc"
  elif ! grep -q 'KOV warning: invalid KOV_SAFETY' ours.out; then
    problem="the library's grid layer was not used"
  elif ! grep -Eq '^ +[1-9][0-9]* tests completed and passed residual checks' ours.out ||
       ! grep -Eq '^ +0 tests completed and failed residual checks' ours.out; then
    problem="not all residual checks passed"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $t: $problem"
    tail -n 40 ours.out
    failed=1
  else
    echo "ok: $t: $(summary ours.out | tr -s ' ' | tr '\n' ' ')"
  fi
done
exit $failed
