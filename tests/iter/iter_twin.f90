! The Fortran-callable twin of the iterative solve: a 4 x 4 tridiagonal,
! diagonally dominant matrix in compressed rows with 1-based pointers and
! columns; Richardson with Jacobi from x = 0 against the solution worked out
! by hand, iparm and rparm used as they are (the defaults written back, the
! iterations and the final norm returned), then every Krylov method with
! Jacobi to the same solution, and a refusal storing its code.
program iter_twin
  use kov_test_check
  use kov_test_elements
  implicit none
  integer(8) :: a, ptr, cols, vals, x, b, bbad
  integer :: ierr, i
  integer :: extents(1), flags(1), iparm(6)
  double precision :: rparm(2), got
  integer, parameter :: int4 = 128, real8 = 2048, csr = 2
  integer, parameter :: richardson = 6, jacobi = 10
  ! 4 on the diagonal, -1 beside it.
  integer :: p(5) = (/ 1, 3, 6, 9, 11 /), c(10) = (/ 1, 2, 1, 2, 3, 2, 3, 4, 3, 4 /)
  double precision :: v(10) = (/ 4d0, -1d0, -1d0, 4d0, -1d0, -1d0, 4d0, -1d0, -1d0, 4d0 /)
  ! b = A (1, 2, 3, 4).
  double precision :: bv(4) = (/ 2d0, 4d0, 6d0, 13d0 /), xs(4) = (/ 1d0, 2d0, 3d0, 4d0 /)
  ! Conjugate gradients, conjugate residuals, CGS, BiCGSTAB, GMRES and QMR.
  integer :: m
  integer :: krylov(6) = (/ 1, 3, 2, 4, 5, 7 /)

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ 5 /)
  call kov_declare(ptr, 1, extents, int4, flags, 0, ierr)
  extents = (/ 10 /)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, real8, flags, 0, ierr)
  do i = 1, 5
    call kov_set_array_element(ptr, (/ i /), p(i), ierr)
  end do
  do i = 1, 10
    call kov_set_array_element(cols, (/ i /), c(i), ierr)
    call kov_set_array_element(vals, (/ i /), v(i), ierr)
  end do
  call kov_declare_sparse(a, csr, 4, 4, ptr, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse')

  extents = (/ 4 /)
  call kov_declare(b, 1, extents, real8, flags, 0, ierr)
  call kov_declare(x, 1, extents, real8, flags, 0, ierr)
  do i = 1, 4
    call kov_set_array_element(b, (/ i /), bv(i), ierr)
  end do
  extents = (/ 3 /)
  call kov_declare(bbad, 1, extents, real8, flags, 0, ierr)

  iparm = (/ richardson, jacobi, 0, 0, 0, 0 /)
  rparm = (/ 1d-13, 0d0 /)
  call kov_gen_iter_solve(a, b, x, iparm, rparm, ierr)
  call check(ierr == 0, 'kov_gen_iter_solve')
  call check(iparm(1) == richardson .and. iparm(2) == jacobi .and. iparm(4) == 11, 'iparm defaults')
  call check(iparm(6) > 1 .and. iparm(6) < 100, 'iterations done')
  call check(rparm(1) <= 1d-13 * sqrt(sum(bv**2)) .and. rparm(2) == 1d0, 'rparm on return')
  do i = 1, 4
    call kov_get_array_element(x, (/ i /), got, ierr)
    call check(abs(got - xs(i)) <= 1d-12, 'x solves A x = b')
  end do

  ! Each from x = 0 with Jacobi to the same solution, the last norm below
  ! tol times ||b||.
  do m = 1, size(krylov)
    iparm = (/ krylov(m), jacobi, 0, 0, 0, 0 /)
    rparm = (/ 1d-13, 0d0 /)
    call kov_gen_iter_solve(a, b, x, iparm, rparm, ierr)
    call check(ierr == 0, 'a Krylov method converges')
    call check(iparm(6) >= 1 .and. iparm(6) <= 8, 'a Krylov method''s iterations')
    call check(rparm(1) <= 1d-13 * sqrt(sum(bv**2)), 'a Krylov method''s last norm')
    do i = 1, 4
      call kov_get_array_element(x, (/ i /), got, ierr)
      call check(abs(got - xs(i)) <= 1d-12, 'a Krylov method''s x solves A x = b')
    end do
  end do

  iparm = 0
  call kov_gen_iter_solve(a, bbad, x, iparm, rparm, ierr)
  call check(ierr == 53, 'a b of 3 elements answers 53')

  call kov_free_sparse(a, ierr)
  call kov_free(ptr, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_free(b, ierr)
  call kov_free(x, ierr)
  call kov_free(bbad, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program iter_twin
