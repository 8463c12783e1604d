! The Fortran-callable twin of the sparse linear-programming solver: min
! 3 x1 + x2 + 2 x3 subject to x1 + x2 + x3 = 1, x >= 0 (matrix declared
! with 1-based indices), first without bounds (null handles held in
! variables holding 0), then with x2 <= 0.25 given by the 0-based position
! 1; the optima are (0, 1, 0) and (0, 0.25, 0.75).
program lp_sparse_twin
  use kov_test_check
  use kov_test_elements
  implicit none
  integer(8) :: a, rows, cols, vals, b, c, x, u, idx, none
  integer :: ierr, i, extents(1), flags(1), iterations
  integer, parameter :: int4 = 128, real8 = 2048, coo = 1, n = 3
  double precision :: cost(n) = (/ 3d0, 1d0, 2d0 /), tol, got
  double precision :: free_opt(n) = (/ 0d0, 1d0, 0d0 /), bound_opt(n) = (/ 0d0, 0.25d0, 0.75d0 /)

  failures = 0
  none = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ n /)
  call kov_declare(rows, 1, extents, int4, flags, 0, ierr)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, real8, flags, 0, ierr)
  call kov_declare(c, 1, extents, real8, flags, 0, ierr)
  call kov_declare(x, 1, extents, real8, flags, 0, ierr)
  do i = 1, n
    call kov_set_array_element(rows, (/ i /), 1, ierr)
    call kov_set_array_element(cols, (/ i /), i, ierr)
    call kov_set_array_element(vals, (/ i /), 1d0, ierr)
    call kov_set_array_element(c, (/ i /), cost(i), ierr)
  end do
  call kov_declare_sparse(a, coo, 1, n, rows, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse')
  extents = (/ 1 /)
  call kov_declare(b, 1, extents, real8, flags, 0, ierr)
  call kov_set_array_element(b, (/ 1 /), 1d0, ierr)
  call kov_declare(u, 1, extents, real8, flags, 0, ierr)
  call kov_set_array_element(u, (/ 1 /), 0.25d0, ierr)
  call kov_declare(idx, 1, extents, int4, flags, 0, ierr)
  call kov_set_array_element(idx, (/ 1 /), 1, ierr)

  tol = 1d-12
  call kov_lp_sparse(c, a, b, x, none, none, iterations, tol, none, ierr)
  call check(ierr == 0 .and. iterations > 0, 'kov_lp_sparse without bounds')
  do i = 1, n
    call kov_get_array_element(x, (/ i /), got, ierr)
    call check(abs(got - free_opt(i)) < 1d-8, 'optimum without bounds')
  end do
  tol = 1d-12
  call kov_lp_sparse(c, a, b, x, u, idx, iterations, tol, none, ierr)
  call check(ierr == 0, 'kov_lp_sparse with a bound')
  do i = 1, n
    call kov_get_array_element(x, (/ i /), got, ierr)
    call check(abs(got - bound_opt(i)) < 1d-8, 'optimum with a bound at a 0-based position')
  end do
  call kov_lp_sparse(c, b, b, x, none, none, iterations, tol, none, ierr)
  call check(ierr == 11, 'a dense matrix answers 11')

  call kov_free_sparse(a, ierr)
  call kov_free(b, ierr)
  call kov_free(c, ierr)
  call kov_free(x, ierr)
  call kov_free(u, ierr)
  call kov_free(idx, ierr)
  call kov_free(rows, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program lp_sparse_twin
