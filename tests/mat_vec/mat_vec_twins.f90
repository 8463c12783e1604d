! The Fortran-callable twins of the matrix-vector multiply and the outer
! product: handles in 8-byte integers, axes from 1. Values are set and
! read back through the element twins and checked against closed forms.
program mat_vec_twins
  use kov_test_check
  implicit none
  integer(8) :: a, x, y, v, z, w, ca, cx, cy
  integer :: ierr, i, j
  integer :: e2(2), f2(2), e1(1), f1(1), c2(2), c1(1)
  ! Element values travel as arrays of reals: one for double, two (real and
  ! imaginary part) for double complex.
  double precision :: s(1), cs(2)
  integer, parameter :: real8 = 2048, cmplx16 = 32768

  failures = 0
  call kov_init(ierr)
  f2 = (/ 0, 0 /)
  f1 = (/ 0 /)
  e2 = (/ 4, 3 /)
  call kov_declare(a, 2, e2, real8, f2, 0, ierr)
  call kov_declare(ca, 2, e2, cmplx16, f2, 0, ierr)
  e1 = (/ 4 /)
  call kov_declare(y, 1, e1, real8, f1, 0, ierr)
  call kov_declare(v, 1, e1, real8, f1, 0, ierr)
  call kov_declare(z, 1, e1, real8, f1, 0, ierr)
  call kov_declare(cy, 1, e1, cmplx16, f1, 0, ierr)
  e1 = (/ 3 /)
  call kov_declare(x, 1, e1, real8, f1, 0, ierr)
  call kov_declare(w, 1, e1, real8, f1, 0, ierr)
  call kov_declare(cx, 1, e1, cmplx16, f1, 0, ierr)

  ! A(i, j) = i + 10 j, x(j) = j, y = 1, v = 2, z = 1; the complex matrix
  ! holds (i, j) and its vectors 1.
  do j = 1, 3
    do i = 1, 4
      c2 = (/ i, j /)
      s(1) = i + 10 * j
      call kov_set_array_element(a, c2, s, ierr)
      cs = (/ dble(i), dble(j) /)
      call kov_set_array_element(ca, c2, cs, ierr)
    end do
    c1 = (/ j /)
    s(1) = j
    call kov_set_array_element(x, c1, s, ierr)
    cs = (/ 1d0, 0d0 /)
    call kov_set_array_element(cx, c1, cs, ierr)
  end do
  do i = 1, 4
    c1 = (/ i /)
    s(1) = 1
    call kov_set_array_element(y, c1, s, ierr)
    call kov_set_array_element(z, c1, s, ierr)
    s(1) = 2
    call kov_set_array_element(v, c1, s, ierr)
  end do

  ! y(i) = 1 + sum_j (i + 10 j) j = 141 + 6 i.
  call kov_mat_vec_mult(y, a, x, 1, 1, 2, 1, ierr)
  call check(ierr == 0, 'kov_mat_vec_mult returns 0')
  call check(vector_is(y, 4, 141d0, 6d0), 'kov_mat_vec_mult gives y + A x')
  call kov_mat_vec_mult_noadd(y, a, x, 1, 1, 2, 1, ierr)
  call check(ierr == 0 .and. vector_is(y, 4, 140d0, 6d0), 'kov_mat_vec_mult_noadd gives A x')
  call kov_mat_vec_mult_addto(y, a, x, v, 1, 1, 2, 1, ierr)
  call check(ierr == 0 .and. vector_is(y, 4, 142d0, 6d0), 'kov_mat_vec_mult_addto gives v + A x')
  ! Row axis 2, column axis 1: w(j) = sum_i (i + 10 j) = 10 + 40 j.
  call kov_mat_vec_mult_noadd(w, a, z, 1, 2, 1, 1, ierr)
  call check(ierr == 0 .and. vector_is(w, 3, 10d0, 40d0), 'kov_mat_vec_mult_noadd over the exchanged axes')
  call kov_mat_vec_mult(y, a, x, 1, 2, 2, 1, ierr)
  call check(ierr == 32, 'equal matrix axes answer 32')
  call kov_mat_vec_mult_c1_noadd(y, a, x, 1, 1, 2, 1, ierr)
  call check(ierr == 251, 'kov_mat_vec_mult_c1_noadd on double answers 251')
  ! conj(A) x with x = 1: (3 i, -6) in every row i.
  call kov_mat_vec_mult_c1_noadd(cy, ca, cx, 1, 1, 2, 1, ierr)
  call check(ierr == 0, 'kov_mat_vec_mult_c1_noadd returns 0')
  do i = 1, 4
    c1 = (/ i /)
    call kov_get_array_element(cy, c1, cs, ierr)
    call check(cs(1) == 3 * i .and. cs(2) == -6, 'kov_mat_vec_mult_c1_noadd gives conj(A) x')
  end do

  ! A(i, j) := z(i) x(j) = j; then A + z x^T = 2 j.
  call kov_outer_prod_noadd(a, z, x, 1, 2, 1, 1, ierr)
  call check(ierr == 0 .and. matrix_is(a, 1d0), 'kov_outer_prod_noadd gives z x^T')
  call kov_outer_prod(a, z, x, 1, 2, 1, 1, ierr)
  call check(ierr == 0 .and. matrix_is(a, 2d0), 'kov_outer_prod gives A + z x^T')
  call kov_outer_prod(a, z, x, 2, 2, 1, 1, ierr)
  call check(ierr == 32, 'equal matrix axes answer 32')
  ! A := cy cx^H with cy(i) = (3 i, -6) and cx = 1.
  call kov_outer_prod_c2_noadd(ca, cy, cx, 1, 2, 1, 1, ierr)
  call check(ierr == 0, 'kov_outer_prod_c2_noadd returns 0')
  c2 = (/ 3, 2 /)
  call kov_get_array_element(ca, c2, cs, ierr)
  call check(cs(1) == 9 .and. cs(2) == -6, 'kov_outer_prod_c2_noadd gives x y^H')

  call kov_free(a, ierr)
  call kov_free(ca, ierr)
  call kov_free(x, ierr)
  call kov_free(y, ierr)
  call kov_free(v, ierr)
  call kov_free(z, ierr)
  call kov_free(w, ierr)
  call kov_free(cx, ierr)
  call kov_free(cy, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  ! Whether h(k) = base + step k for k = 1 .. n.
  logical function vector_is(h, n, base, step)
    integer(8), intent(in) :: h
    integer, intent(in) :: n
    double precision, intent(in) :: base, step
    integer :: k, c(1), rc
    double precision :: value(1)
    vector_is = .true.
    do k = 1, n
      c = (/ k /)
      call kov_get_array_element(h, c, value, rc)
      if (rc /= 0 .or. value(1) /= base + step * k) vector_is = .false.
    end do
  end function vector_is

  ! Whether the 4 x 3 array holds factor j in column j.
  logical function matrix_is(h, factor)
    integer(8), intent(in) :: h
    double precision, intent(in) :: factor
    integer :: i, j, c(2), rc
    double precision :: value(1)
    matrix_is = .true.
    do j = 1, 3
      do i = 1, 4
        c = (/ i, j /)
        call kov_get_array_element(h, c, value, rc)
        if (rc /= 0 .or. value(1) /= factor * j) matrix_is = .false.
      end do
    end do
  end function matrix_is

end program mat_vec_twins
