#!/usr/bin/env bash
# check_run.sh pass|fail COMMAND...
# Runs a benchmark at a tiny size. pass: the job must end with status 0 and
# print at least one report line and no failed check. fail (the benchmark
# spoils its own result): the job must end with a non-zero status, print
# "FAILED: <check>" and no time.
set -u
mode=$1
shift
out=$(timeout 120 "$@" 2>&1)
rc=$?
echo "$out"
if [ "$rc" -eq 124 ]; then
  echo "CHECK: the job hung"; exit 1
fi
if [ "$mode" = pass ]; then
  [ "$rc" -eq 0 ] || { echo "CHECK: exit status $rc"; exit 1; }
  grep -q 't_kov/t_peer ' <<<"$out" || { echo "CHECK: no report line"; exit 1; }
  ! grep -q 'FAILED' <<<"$out" || { echo "CHECK: a check failed"; exit 1; }
else
  [ "$rc" -ne 0 ] || { echo "CHECK: the spoilt run exited with status 0"; exit 1; }
  grep -q '^FAILED: ' <<<"$out" || { echo "CHECK: no FAILED line"; exit 1; }
  ! grep -Eq 't_kov|[0-9] s\b' <<<"$out" || { echo "CHECK: a time was printed"; exit 1; }
fi
echo "CHECK: ok ($mode, status $rc)"
