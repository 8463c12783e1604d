#!/usr/bin/env bash
# expect_fatal.sh NP REGEX PROGRAM ARGS...
# Runs PROGRAM on NP processes and passes when the job ends by itself within
# a minute, with a non-zero exit status, having printed a line matching REGEX.
set -u
np=$1 regex=$2
shift 2
out=$(timeout -k 10 60 ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n "$np" "$@" 2>&1)
rc=$?
# 124: ended by the timeout; 137: killed ten seconds later, still running.
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  echo "FAIL: the job hung"; echo "$out"; exit 1
fi
if [ "$rc" -eq 0 ]; then
  echo "FAIL: the job exited with status 0"; echo "$out"; exit 1
fi
if ! grep -Eq -- "$regex" <<<"$out"; then
  echo "FAIL: no line matches: $regex"; echo "$out"; exit 1
fi
echo "ok: status $rc"
