#!/usr/bin/env bash
# scalapack_testers.sh LIBRARY INPUTS TESTER...
# Runs ScaLAPACK's own testers (Debian's scalapack-mpi-test, built against
# Open MPI) on 4 processes with their default input files, those in the
# folder INPUTS taking their place (the same grids, fewer and smaller
# problems), and LIBRARY preloaded, so that every BLACS call binds to the
# library's grid layer rather than to ScaLAPACK's own BLACS. LIBRARY is a
# preload list: the library, then the test modules that mend the installed
# ScaLAPACK (scalapack_lacon_mend.cpp). A TESTER is
# named by its path in the package's folder (xdqr, PBLAS/dpb3tst,
# BLACS/xCbtest). Each kind of tester is judged by its own summary:
# - a driver (x?lu, x?qr, ...) ends with status 0 and a summary of only
#   passed (or skipped) cases;
# - the SVD tester ends with status 0 and "End of tests", each of its
#   result rows flagged "Passed";
# - a PBLAS tester ends with status 0, "End of Tests." and a testing
#   summary in which no routine failed a test;
# - a BLACS tester reports every typed family (point-to-point, broadcast,
#   combine) as passed, fails no auxiliary test and reports no error; its
#   last test is BLACS_ABORT, so it passes only when the layer's abort ends
#   the whole job: the abort's message and a non-zero status (not the
#   timeout's).
# Exits 77 (skipped) when the testers are not installed.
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
for d in "$dir" "$dir/BLACS" "$dir/PBLAS"; do
  [ -d "$d" ] && ln -sf "$d"/*.dat "$work"/
done
ln -sf "$inputs"/*.dat "$work"/
cd "$work" || exit 1
# One BLAS thread per process: the 4 processes fill the test's processors.
export OPENBLAS_NUM_THREADS=${OPENBLAS_NUM_THREADS:-1} OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
# A process waiting for a message yields its processor. On a busy machine
# the BLACS testers' many small messages and barriers otherwise take minutes
# instead of seconds, each waiting process spinning in the time slice its
# peer needs to send.
export OMPI_MCA_mpi_yield_when_idle=${OMPI_MCA_mpi_yield_when_idle:-1}

run() {  # run OUTPUT [mpiexec options...] TESTER
  local out=$1
  shift
  timeout -k 10 240 ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n 4 "$@" \
    </dev/null >"$out" 2>&1
}

# Each check prints what is wrong with OUTPUT of a run that ended with
# status RC, or nothing when the tester passed.
check_driver() {  # OUTPUT RC
  if [ "$2" -ne 0 ]; then
    echo "exit status $2"
  elif ! grep -Eq '^ +[1-9][0-9]* tests completed and passed residual checks' "$1" ||
       ! grep -Eq '^ +0 tests completed and failed' "$1" ||
       grep -Eq '^ +[1-9][0-9]* tests completed and failed' "$1"; then
    echo "not all residual checks passed"
  fi
}
check_svd() {  # OUTPUT RC
  # A result row ends with the grid, block size, test number, times and a
  # Y or N; it begins with "Passed" or with the failed job type.
  local rows passed
  rows=$(grep -Ec ' [YN] *$' "$1")
  passed=$(grep -Ec '^Passed .* [YN] *$' "$1")
  if [ "$2" -ne 0 ]; then
    echo "exit status $2"
  elif ! grep -q 'End of tests' "$1" || [ "$passed" -eq 0 ] || [ "$rows" -ne "$passed" ] ||
       grep -Eq 'has failed|Different processes' "$1"; then
    echo "$((rows - passed)) of $rows cases failed"
  fi
}
check_pblas() {  # OUTPUT RC
  # A summary row: |  PDGEMM  TOTAL PASSED FAILED SKIPPED
  local rows='^ +\| +P[A-Z0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ *$'
  if [ "$2" -ne 0 ]; then
    echo "exit status $2"
  elif ! grep -q 'End of Tests' "$1"; then
    echo "the tests did not end"
  elif grep -Eq '\*{5} .* FAILED' "$1" ||
       ! awk -v rows="$rows" '$0 ~ rows { passed += $4; if ($5 != 0) bad = 1 }
                              END { exit bad || !passed }' "$1"; then
    echo "a routine failed its tests"
  fi
}
check_blacs() {  # OUTPUT RC
  local begun passed
  begun=$(grep -v AUXILIARY "$1" | grep -c 'TESTS: BEGIN')
  passed=$(grep -Ec 'TESTS: PASSED ALL|TESTS; +[0-9]+ PASSED, +[0-9]+ SKIPPED, +0 FAILED\.' "$1")
  if [ "$2" -eq 124 ] || [ "$2" -eq 137 ]; then
    echo "timed out"
  elif [ "$begun" -eq 0 ] || [ "$begun" -ne "$passed" ]; then
    echo "$((begun - passed)) of $begun typed test families failed"
  elif grep -Eq 'FAILED  |REPORTS ERRORS|FAILURES IN|INPUT ERROR|AUXILIARY ERROR|creation error|^ERROR|BLACS ERROR' "$1"; then
    echo "a test failed or reported an error"
  elif ! grep -q 'AUXILIARY TESTS: BEGIN' "$1"; then
    echo "the auxiliary tests did not run"
  elif [ "$2" -eq 0 ] || ! grep -q 'killed other procs, exiting with error' "$1"; then
    echo "BLACS_ABORT did not end the job (exit status $2)"
  fi
}
summary() {  # OUTPUT TESTER
  case $2 in
    *btest) grep -E 'TESTS: PASSED ALL|TESTS; ' "$1" |
              awk '/PASSED ALL/ { n += $(NF - 1); next } { n += $(NF - 5) } END { print n, "passed" }' ;;
    *svd) echo "$(grep -c '^Passed' "$1") passed" ;;
    *pb?tst) grep -E '^ +\| +P' "$1" | awk '{ n += $4 } END { print n, "passed" }' ;;
    *) grep -E 'tests (completed|skipped)' "$1" | tr -s ' ' | tr '\n' ' ' ;;
  esac
}

failed=0
for t in "$@"; do
  # An invalid safety level makes the library warn as it starts: the proof
  # that the testers' BLACS calls reached it.
  start=$SECONDS
  run ours.out -x LD_PRELOAD="$lib" -x KOV_SAFETY=invalid "$dir/$t"
  rc=$?
  case $t in
    *btest) problem=$(check_blacs ours.out $rc) ;;
    *svd) problem=$(check_svd ours.out $rc) ;;
    *pb?tst) problem=$(check_pblas ours.out $rc) ;;
    *) problem=$(check_driver ours.out $rc) ;;
  esac
  if [ -z "$problem" ] && ! grep -q 'KOV warning: invalid KOV_SAFETY' ours.out; then
    problem="the library's grid layer was not used"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $t: $problem"
    tail -n 40 ours.out
    failed=1
  else
    echo "ok: $t ($((SECONDS - start)) s): $(summary ours.out "$t")"
  fi
done
exit $failed
