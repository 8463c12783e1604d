! The Fortran-callable twins of the banded entries, axes 1-based: a
! tridiagonal matrix of order 12 in band storage (kl = ku = 1) whose
! solution is all ones, then a second free refused.
program band_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, i, j, id
  integer :: extents(2), flags(2)
  real(8) :: x
  integer, parameter :: real8 = 2048, n = 12, kl = 1, ku = 1, ldab = 5

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  extents = (/ ldab, n /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  extents = (/ n, 1 /)
  call kov_declare(b, 2, extents, real8, flags, 0, ierr)
  ! 4 on the diagonal, 1 above and below: element (i, j) at band row
  ! kl + 2 ku + 1 + i - j (1-based).
  do j = 1, n
    do i = max(1, j - ku), min(n, j + kl)
      if (i == j) then
        x = 4.0d0
      else
        x = 1.0d0
      end if
      call kov_set_array_element(a, (/ kl + 2 * ku + 1 + i - j, j /), x, ierr)
    end do
  end do
  do i = 1, n
    if (i == 1 .or. i == n) then
      x = 5.0d0
    else
      x = 6.0d0
    end if
    call kov_set_array_element(b, (/ i, 1 /), x, ierr)
  end do

  call kov_gen_band_factor(a, kl, ku, id, 1, 2, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_gen_band_factor')
  call kov_gen_band_solve(a, kl, ku, id, 1, 2, b, 1, 2, ierr)
  call check(ierr == 0, 'kov_gen_band_solve')
  do i = 1, n
    call kov_get_array_element(b, (/ i, 1 /), x, ierr)
    call check(abs(x - 1.0d0) < 1d-13, 'the solution is all ones')
  end do
  call kov_gen_band_free_factors(id, ierr)
  call check(ierr == 0 .and. id == 0, 'kov_gen_band_free_factors')
  call kov_gen_band_free_factors(id, ierr)
  call check(ierr == 33, 'a second free answers 33')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program band_twins
