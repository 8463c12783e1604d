! The Fortran-callable twins of the Cholesky entries, axes 1-based: the
! factor of a 4 x 4 matrix, a solve whose solution is all ones, the
! inverse, and a refused axis pair.
program cholesky_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, i, j
  integer :: extents(2), flags(2), c(2)
  real(8) :: x, s
  integer, parameter :: real8 = 2048, n = 4

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  extents = (/ n, n /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  extents = (/ n, 1 /)
  call kov_declare(b, 2, extents, real8, flags, 0, ierr)
  call fill_a()
  do i = 1, n
    ! Row sums of A: the solution of A x = b is all ones.
    call kov_set_array_element(b, (/ i, 1 /), 4.0d0 + dble(n - 1), ierr)
  end do

  call kov_cholesky_factor(a, 1, 2, ierr)
  call check(ierr == 0, 'kov_cholesky_factor')
  call kov_get_array_element(a, (/ 1, 1 /), x, ierr)
  call check(abs(x - 2.0d0) < 1d-14, 'U(1,1) = 2')
  call kov_get_array_element(a, (/ 2, 1 /), x, ierr)
  call check(x == 1.0d0, 'the lower triangle is kept')
  call kov_cholesky_solve(a, 1, 2, b, ierr)
  call check(ierr == 0, 'kov_cholesky_solve')
  do i = 1, n
    call kov_get_array_element(b, (/ i, 1 /), x, ierr)
    call check(abs(x - 1.0d0) < 1d-13, 'the solution is all ones')
  end do

  call fill_a()
  call kov_cholesky_invert(a, 1, 2, ierr)
  call check(ierr == 0, 'kov_cholesky_invert')
  ! Row 1 of A times column j of the inverse.
  do j = 1, n
    s = 0
    do i = 1, n
      c = (/ i, j /)
      call kov_get_array_element(a, c, x, ierr)
      if (i == 1) then
        s = s + 4.0d0 * x
      else
        s = s + x
      end if
    end do
    if (j == 1) then
      call check(abs(s - 1.0d0) < 1d-13, 'A inv(A) has a unit diagonal')
    else
      call check(abs(s) < 1d-13, 'A inv(A) is zero off the diagonal')
    end if
  end do
  call kov_cholesky_factor(a, 2, 1, ierr)
  call check(ierr == 32, 'axes 2, 1 answer 32')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  ! 4 on the diagonal, 1 elsewhere.
  subroutine fill_a()
    integer :: p, q
    do q = 1, n
      do p = 1, n
        if (p == q) then
          call kov_set_array_element(a, (/ p, q /), 4.0d0, ierr)
        else
          call kov_set_array_element(a, (/ p, q /), 1.0d0, ierr)
        end if
      end do
    end do
  end subroutine fill_a

end program cholesky_twins
