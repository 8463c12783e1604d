! The Fortran-callable twins of the tridiagonal entries, axes 1-based: a
! system of order 8 whose solution is all ones, a second free refused.
program trid_twins
  use kov_test_check
  implicit none
  integer(8) :: d, du, dl, b
  integer :: ierr, i, id
  integer :: extents(2), flags(2)
  real(8) :: x
  integer, parameter :: real8 = 2048, n = 8

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  extents = (/ n, 1 /)
  flags = (/ 0, 0 /)
  call kov_declare(d, 1, extents, real8, flags, 0, ierr)
  call kov_declare(du, 1, extents, real8, flags, 0, ierr)
  call kov_declare(dl, 1, extents, real8, flags, 0, ierr)
  call kov_declare(b, 2, extents, real8, flags, 0, ierr)
  do i = 1, n
    call kov_set_array_element(d, (/ i /), 4.0d0, ierr)
    call kov_set_array_element(du, (/ i /), 1.0d0, ierr)
    call kov_set_array_element(dl, (/ i /), -1.0d0, ierr)
    ! Row sums: 4 + 1 - 1 inside, one neighbour less at the ends.
    if (i == 1) then
      x = 5.0d0
    else if (i == n) then
      x = 3.0d0
    else
      x = 4.0d0
    end if
    call kov_set_array_element(b, (/ i, 1 /), x, ierr)
  end do

  call kov_gen_trid_factor(d, du, dl, id, 1, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_gen_trid_factor')
  call kov_gen_trid_solve(d, du, dl, id, b, 1, 1, 2, ierr)
  call check(ierr == 0, 'kov_gen_trid_solve')
  do i = 1, n
    call kov_get_array_element(b, (/ i, 1 /), x, ierr)
    call check(abs(x - 1.0d0) < 1d-13, 'the solution is all ones')
  end do
  call kov_gen_trid_free_factors(id, ierr)
  call check(ierr == 0 .and. id == 0, 'kov_gen_trid_free_factors')
  call kov_gen_trid_free_factors(id, ierr)
  call check(ierr == 33, 'a second free answers 33')

  call kov_free(d, ierr)
  call kov_free(du, ierr)
  call kov_free(dl, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program trid_twins
