! The Fortran-callable twins of the element-wise operations and the
! reductions: handles live in 8-byte integers, axes count from 1. Every
! value is made and read back through the twins themselves.
program ops_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, r, grid, none
  integer :: ierr, nprocs
  integer :: extents(2), blocks(2), starts(2), flags(2), gext(2), rext(1), rflags(1)
  double precision :: s, res
  integer, parameter :: real8 = 2048
  integer, parameter :: op_mul = 1, op_div = 2, op_minus = 4, op_max = 5, op_min = 6, op_sum = 7
  integer, parameter :: op_exp = 11, op_assign = 15

  failures = 0
  call kov_init(ierr)
  call kov_get_nprocs(nprocs, ierr)
  gext = (/ 1, nprocs /)
  call kov_set_process_grid(grid, 2, 2, gext, 0, gext, ierr)
  extents = (/ 5, 4 /)
  blocks = (/ 5, 1 /)
  starts = (/ 0, 0 /)
  flags = (/ 0, 0 /)
  none = 0
  call kov_declare_detailed(a, none, 2, extents, real8, blocks, starts, flags, grid, 0, ierr)
  call kov_declare_detailed(b, none, 2, extents, real8, blocks, starts, flags, grid, 0, ierr)
  rext = (/ 5 /)
  rflags = (/ 0 /)
  call kov_declare(r, 1, rext, real8, rflags, 0, ierr)

  s = 2
  call kov_array_scalar_op2(a, s, op_assign, ierr)
  call check(ierr == 0, 'kov_array_scalar_op2 ASSIGN')
  s = 3
  call kov_array_scalar_op2(b, s, op_assign, ierr)
  call kov_array_op2(a, b, op_mul, ierr)
  call check(ierr == 0, 'kov_array_op2 MUL')
  call kov_array_op1(a, op_minus, ierr)
  call check(ierr == 0, 'kov_array_op1 MINUS')
  call kov_reduce(a, op_sum, res, ierr)
  call check(ierr == 0 .and. res == -120, 'kov_reduce SUM of -6 over 20 elements')
  call kov_reduce(a, op_max, res, ierr)
  call check(ierr == 0 .and. res == -6, 'kov_reduce MAX')
  call kov_reduce_axis(a, op_sum, 2, r, ierr)
  call check(ierr == 0, 'kov_reduce_axis along axis 2')
  call kov_reduce(r, op_min, res, ierr)
  call check(res == -24, 'each sum along axis 2 is -24')
  call kov_reduce(r, op_sum, res, ierr)
  call check(res == -120, 'the sums add up to -120')
  call kov_reduce_axis(a, op_sum, 3, r, ierr)
  call check(ierr == 32, 'axis 3 of a rank-2 array')
  call kov_array_op2(a, b, 7, ierr)
  call check(ierr == 34, 'SUM is no element-wise operation')
  call kov_array_op1(a, op_exp, ierr)
  call kov_reduce(a, op_max, res, ierr)
  call check(abs(res - exp(-6d0)) <= spacing(exp(-6d0)), 'kov_array_op1 EXP')
  s = 0
  call kov_array_scalar_op2(a, s, op_div, ierr)
  call kov_reduce(a, op_min, res, ierr)
  call check(res > huge(res), 'division by a zero scalar gives infinity')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(r, ierr)
  call kov_free_process_grid(grid, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program ops_twins
