! The Fortran-callable twin of the sparse matrix-vector product: a 3 x 4
! matrix in compressed rows with 1-based pointers and columns, y = A x
! against the product worked out by hand, and a refusal storing its code.
program spmv_twin
  use kov_test_check
  use kov_test_elements
  implicit none
  integer(8) :: a, ptr, cols, vals, x, y, xbad
  integer :: ierr, i
  integer :: extents(1), flags(1)
  integer, parameter :: int4 = 128, real8 = 2048, csr = 2
  integer :: p(4) = (/ 1, 3, 3, 6 /), c(5) = (/ 1, 4, 2, 3, 4 /)
  double precision :: v(5) = (/ 2d0, -1d0, 3d0, 0.5d0, 4d0 /)
  double precision :: xv(4) = (/ 1d0, 2d0, 3d0, 4d0 /), expect(3), got

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ 4 /)
  call kov_declare(ptr, 1, extents, int4, flags, 0, ierr)
  extents = (/ 5 /)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, real8, flags, 0, ierr)
  do i = 1, 4
    call kov_set_array_element(ptr, (/ i /), p(i), ierr)
  end do
  do i = 1, 5
    call kov_set_array_element(cols, (/ i /), c(i), ierr)
    call kov_set_array_element(vals, (/ i /), v(i), ierr)
  end do
  call kov_declare_sparse(a, csr, 3, 4, ptr, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse')

  extents = (/ 4 /)
  call kov_declare(x, 1, extents, real8, flags, 0, ierr)
  do i = 1, 4
    call kov_set_array_element(x, (/ i /), xv(i), ierr)
  end do
  extents = (/ 3 /)
  call kov_declare(y, 1, extents, real8, flags, 0, ierr)
  call kov_declare(xbad, 1, extents, real8, flags, 0, ierr)

  ! Row 1: 2 x1 - x4; row 2 empty; row 3: 3 x2 + 0.5 x3 + 4 x4.
  expect = (/ 2d0 * 1d0 - 4d0, 0d0, 3d0 * 2d0 + 0.5d0 * 3d0 + 4d0 * 4d0 /)
  call kov_matvec_sparse(y, a, x, ierr)
  call check(ierr == 0, 'kov_matvec_sparse')
  do i = 1, 3
    call kov_get_array_element(y, (/ i /), got, ierr)
    call check(abs(got - expect(i)) <= 1d-14, 'y = A x')
  end do
  call kov_matvec_sparse(y, a, xbad, ierr)
  call check(ierr == 53, 'an x of 3 elements answers 53')

  call kov_free_sparse(a, ierr)
  call kov_free(ptr, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_free(x, ierr)
  call kov_free(y, ierr)
  call kov_free(xbad, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program spmv_twin
