#!/bin/bash
# Calls the debugger entries from gdb in batch mode, the way a debugger
# does, on a one-process program stopped in debugger_stop, and checks the
# printed records. Exit 77 (skipped) when gdb is missing or may not trace.
target=$1
gdb=$(command -v gdb) || { echo "gdb not found: skipped"; exit 77; }
probe=$("$gdb" -nx -batch -ex run --args /bin/true 2>&1)
if echo "$probe" | grep -qi "ptrace\|not permitted\|cannot create process"; then
  echo "gdb may not trace here: skipped"
  echo "$probe"
  exit 77
fi

out=$($MPIEXEC $MPIEXEC_FLAGS -n 1 "$gdb" -nx -batch \
  -ex 'set breakpoint pending on' \
  -ex 'break debugger_stop' \
  -ex run \
  -ex 'set language c' \
  -ex 'call TRELL_kov_get_adims(debugger_array)' \
  -ex 'print *$' \
  -ex 'printf "long type %d size %d\n", TRELL_kov_get_adims(debugger_long_array)->type, TRELL_kov_get_adims(debugger_long_array)->size' \
  -ex 'printf "wild valid %d\n", TRELL_kov_get_adims((void *) 0x10)->valid' \
  -ex 'printf "again valid %d\n", TRELL_kov_get_adims(debugger_array)->valid' \
  -ex 'print *(double (*)[12]) TRELL_kov_get_data(debugger_array, 2, 0, 2, 1, 0, 3, 1)' \
  -ex 'print *(double (*)[4]) TRELL_kov_get_data(debugger_array, 2, 0, 2, 2, 1, 3, 2)' \
  -ex 'printf "element %g\n", *(double *) TRELL_kov_get_data(debugger_array, 2, 1, 1, 1, 2, 2, 1)' \
  -ex 'printf "long element %ld\n", *(long *) TRELL_kov_get_data(debugger_long_array, 2, 2, 2, 1, 3, 3, 1)' \
  -ex 'printf "wild fetch %p\n", TRELL_kov_get_data((void *) 0x10, 2, 0, 2, 1, 0, 3, 1)' \
  -ex 'printf "outside fetch %p\n", TRELL_kov_get_data(debugger_array, 2, 0, 3, 1, 0, 3, 1)' \
  -ex 'call TRELL_kov_free_data()' \
  -ex 'print *(short (*)[3]) TRELL_kov_get_layout(debugger_array, 2, 0, 2, 1, 1, 1, 1)' \
  -ex 'set var $m = TRELL_kov_alloc_mem(1, 8, 0)' \
  -ex 'set var *(double *) $m->buffer = 99.5' \
  -ex 'printf "assign %d\n", TRELL_kov_do_assign(debugger_array, 2, 2, 2, 1, 1, 1, 1)' \
  -ex 'printf "short assign %d\n", TRELL_kov_do_assign(debugger_array, 1, 2, 2, 1)' \
  -ex continue \
  --args "$target" 2>&1)
status=$?
echo "$out"
if echo "$out" | grep -qi "ptrace: Operation not permitted\|Couldn't get registers"; then
  echo "gdb may not trace here: skipped"
  exit 77
fi
[ $status -eq 0 ] || { echo "FAILED: gdb ended with $status"; exit 1; }

fail=0
expect() {
  if ! echo "$out" | grep -qF -- "$1"; then
    echo "FAILED: missing: $1"
    fail=1
  fi
}
expect '{valid = 1, type = 3, size = 8, rank = 2, lower = {0, 0, '
expect 'upper = {2, 3, '
expect 'long type 1 size 8'
expect 'wild valid 0'
expect 'again valid 1'
expect '= {0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}'
expect '= {1, 21, 3, 23}'
expect 'element 12'
expect 'long element 1099511629779'
expect 'wild fetch (nil)'
expect 'outside fetch (nil)'
expect '= {0, 0, 0}'
expect 'assign 1'
expect 'short assign 0'
expect 'after: 99.5'
[ $fail -eq 0 ] && echo "PASSED"
exit $fail
