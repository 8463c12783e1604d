! The Fortran-callable twins of the QR factor, solve and free, axes
! 1-based: a 5 x 2 least-squares problem whose right-hand side lies in the
! range of A, so that the solution is exactly (1, 2), then the setup's
! release and a second release refused.
program qr_solve_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, i, id
  integer :: extents(2), flags(2)
  real(8) :: x
  integer, parameter :: real8 = 2048, m = 5, n = 2

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  extents = (/ m, n /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  extents = (/ m, 1 /)
  call kov_declare(b, 2, extents, real8, flags, 0, ierr)
  ! A = (1, i) in row i, b = A (1, 2).
  do i = 1, m
    call kov_set_array_element(a, (/ i, 1 /), 1.0d0, ierr)
    call kov_set_array_element(a, (/ i, 2 /), dble(i), ierr)
    call kov_set_array_element(b, (/ i, 1 /), 1.0d0 + 2.0d0 * dble(i), ierr)
  end do

  id = 0
  call kov_qr_factor(a, 1, 2, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_qr_factor')
  call kov_qr_solve(a, b, id, ierr)
  call check(ierr == 0, 'kov_qr_solve')
  call kov_get_array_element(b, (/ 1, 1 /), x, ierr)
  call check(abs(x - 1.0d0) < 1d-12, 'x(1) = 1')
  call kov_get_array_element(b, (/ 2, 1 /), x, ierr)
  call check(abs(x - 2.0d0) < 1d-12, 'x(2) = 2')
  ! Rows n + 1 to m hold the rest of Q^T b: zero for b in the range of A.
  do i = n + 1, m
    call kov_get_array_element(b, (/ i, 1 /), x, ierr)
    call check(abs(x) < 1d-12, 'the residual is zero')
  end do
  call kov_qr_free(id, ierr)
  call check(ierr == 0 .and. id == -1, 'kov_qr_free')
  call kov_qr_free(id, ierr)
  call check(ierr == 33, 'a second free answers 33')
  call kov_qr_solve(a, b, id, ierr)
  call check(ierr == 33, 'a solve after the free answers 33')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program qr_solve_twins
