! The Fortran-callable twins of the inner products and 2-norms: handles
! live in 8-byte integers, axes count from 1. The operands are set and read
! back through the twins of the element-wise operations and reductions.
program inner_prod_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, c, d, v, w, r, none
  integer :: ierr
  integer :: ext2(2), ext1(1), vext(1)
  double precision :: s, res, addend
  integer, parameter :: real8 = 2048
  integer, parameter :: op_max = 5, op_sum = 7, op_assign = 15

  failures = 0
  none = 0
  call kov_init(ierr)
  ext2 = (/ 5, 4 /)
  ext1 = (/ 4 /)
  vext = (/ 10 /)
  call kov_declare(a, 2, ext2, real8, none, 0, ierr)
  call kov_declare(b, 2, ext2, real8, none, 0, ierr)
  call kov_declare(c, 1, ext1, real8, none, 0, ierr)
  call kov_declare(d, 1, ext1, real8, none, 0, ierr)
  call kov_declare(r, 1, ext1, real8, none, 0, ierr)
  call kov_declare(v, 1, vext, real8, none, 0, ierr)
  call kov_declare(w, 1, vext, real8, none, 0, ierr)
  s = 2
  call kov_array_scalar_op2(a, s, op_assign, ierr)
  call kov_array_scalar_op2(v, s, op_assign, ierr)
  s = 3
  call kov_array_scalar_op2(b, s, op_assign, ierr)
  call kov_array_scalar_op2(w, s, op_assign, ierr)
  s = 1
  call kov_array_scalar_op2(c, s, op_assign, ierr)
  s = 7
  call kov_array_scalar_op2(d, s, op_assign, ierr)

  ! Global forms over ten elements: 2 * 3 each.
  res = 1
  call kov_gbl_inner_prod(res, v, w, ierr)
  call check(ierr == 0 .and. res == 61, 'kov_gbl_inner_prod adds to the held value')
  call kov_gbl_inner_prod_noadd(res, v, w, ierr)
  call check(ierr == 0 .and. res == 60, 'kov_gbl_inner_prod_noadd')
  addend = 5
  call kov_gbl_inner_prod_addto(res, v, w, addend, ierr)
  call check(ierr == 0 .and. res == 65, 'kov_gbl_inner_prod_addto')
  call kov_gbl_inner_prod_c1(res, v, w, ierr)
  call check(ierr == 251, 'kov_gbl_inner_prod_c1 of doubles')
  call kov_gbl_2_norm(res, v, ierr)
  call check(ierr == 0 .and. abs(res - sqrt(40d0)) <= 1d-14, 'kov_gbl_2_norm')

  ! Per axis along the first (Fortran) axis of both: five products of 6.
  call kov_inner_prod(c, a, b, 1, 1, ierr)
  call check(ierr == 0, 'kov_inner_prod')
  call kov_reduce(c, op_sum, res, ierr)
  call check(res == 4 * 31, 'kov_inner_prod adds to C')
  call kov_inner_prod_noadd(c, a, b, 1, 1, ierr)
  call kov_reduce(c, op_max, res, ierr)
  call check(res == 30, 'kov_inner_prod_noadd')
  call kov_inner_prod_addto(c, a, b, d, 1, 1, ierr)
  call kov_reduce(c, op_sum, res, ierr)
  call check(ierr == 0 .and. res == 4 * 37, 'kov_inner_prod_addto starts from D')
  call kov_inner_prod_noadd(c, a, b, 3, 1, ierr)
  call check(ierr == 32, 'axis 3 of a rank-2 array')
  call kov_inner_prod_c1_noadd(c, a, b, 1, 1, ierr)
  call check(ierr == 251, 'kov_inner_prod_c1_noadd of doubles')
  call kov_2_norm(r, a, 1, ierr)
  call kov_reduce(r, op_max, res, ierr)
  call check(ierr == 0 .and. abs(res - sqrt(20d0)) <= 1d-14, 'kov_2_norm along axis 1')
  call kov_2_norm(r, v, 1, ierr)
  call check(ierr == 13, 'kov_2_norm of a vector')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(c, ierr)
  call kov_free(d, ierr)
  call kov_free(r, ierr)
  call kov_free(v, ierr)
  call kov_free(w, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program inner_prod_twins
