! The Fortran-callable twin of the least-squares solver, axes 1-based: an
! overdetermined system of 9 equations in 3 unknowns whose exact solution
! is (1, 2, 3), held with the matrix axes swapped (row axis 2, column axis
! 1), then a B of the wrong row extent refused with 53.
program lsq_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, short
  integer :: ierr, i, j
  integer :: extents(2), flags(2)
  real(8) :: x, s
  integer, parameter :: real8 = 2048, m = 9, n = 3

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0, 0 /)
  extents = (/ n, m /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  extents = (/ 1, m /)
  call kov_declare(b, 2, extents, real8, flags, 0, ierr)
  extents = (/ 1, n /)
  call kov_declare(short, 2, extents, real8, flags, 0, ierr)
  ! Equation i: sum over j of (i + j ** 2 + delta_ij) x_j = right side.
  do i = 1, m
    s = 0.0d0
    do j = 1, n
      x = dble(i + j * j)
      if (i == j) x = x + 1.0d0
      s = s + x * dble(j)
      call kov_set_array_element(a, (/ j, i /), x, ierr)
    end do
    call kov_set_array_element(b, (/ 1, i /), s, ierr)
  end do

  call kov_gen_lsq(a, b, 2, 1, ierr)
  call check(ierr == 0, 'kov_gen_lsq')
  do j = 1, n
    call kov_get_array_element(b, (/ 1, j /), x, ierr)
    call check(abs(x - dble(j)) < 1d-10, 'the solution is (1, 2, 3)')
  end do
  call kov_gen_lsq(a, short, 2, 1, ierr)
  call check(ierr == 53, 'a B of n rows answers 53')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(short, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program lsq_twins
