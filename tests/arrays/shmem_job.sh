#!/usr/bin/env bash
# shmem_job.sh NP exit|kill PROGRAM
# Runs PROGRAM (shmem_job) on NP processes. It declares a node-shared array
# and never frees it; the job either ends normally after KOV_exit ("exit") or
# has every process killed with SIGKILL once the array exists ("kill"). Passes
# when the job's segment existed while it ran and none of the segments made by
# its processes is left afterwards.
set -u
np=$1 mode=$2 program=$3
# The job never frees its array on purpose: that is no leak to report.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

job_segments() {  # segments made by the given processes
  awk -v list=" $* " 'NR > 1 && index(list, " " $5 " ") { n++ } END { print n + 0 }' /proc/sysvipc/shm
}

if [ "$mode" = exit ]; then
  timeout 120 ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n "$np" "$program" exit >"$out" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL: the job ended with status $rc"; cat "$out"; exit 1; }
else
  ${MPIEXEC:-mpiexec} ${MPIEXEC_FLAGS:---oversubscribe} -n "$np" "$program" wait >"$out" 2>&1 &
  job=$!
  for _ in $(seq 600); do
    grep -q '^ready' "$out" && break
    kill -0 "$job" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^ready' "$out" || { echo "FAIL: the job did not get ready"; cat "$out"; kill -9 "$job"; exit 1; }
  pids=$(sed -n 's/^pids //p' "$out")
  kill -9 $pids
  for _ in $(seq 300); do
    alive=0
    for p in $pids; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  [ "$alive" -eq 0 ] || { echo "FAIL: processes outlived SIGKILL"; exit 1; }
  wait "$job" 2>/dev/null
fi

pids=$(sed -n 's/^pids //p' "$out")
before=$(sed -n 's/^segments //p' "$out")
[ "$before" = 1 ] || { echo "FAIL: the job had ${before:-no} segments, not 1"; cat "$out"; exit 1; }
after=$(job_segments $pids)
[ "$after" -eq 0 ] || { echo "FAIL: $after segments of processes $pids are left"; ipcs -m; exit 1; }
echo "ok: no segment left ($mode)"
