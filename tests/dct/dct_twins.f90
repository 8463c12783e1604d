! The Fortran-callable twins of the cosine transform and its setups: a
! 2 x 2 array held whole holding a 1 in its first element becomes 0.5
! everywhere and goes back; direction 0 is refused with 104 and an unknown
! id with 33; an integer array's setup answers 36 with id -1; the free
! once answers 0, again 33, leaving -1 in the id each time.
program dct_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, i, id, made, dir, extents(2), flags(2)
  real(8) :: x, got(4)
  integer, parameter :: real8 = 2048, int4 = 128

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 1, 1 /)
  extents = (/ 2, 2 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  call kov_declare(b, 2, extents, int4, flags, 0, ierr)
  call fill()

  call kov_dct_iv_setup(a, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_dct_iv_setup')
  dir = -1
  call kov_dct_iv(a, id, dir, ierr)
  call check(ierr == 0, 'kov_dct_iv -1')
  call read()
  call check(all(abs(got - 0.5d0) < 1d-14), 'the type II transform')
  dir = 1
  call kov_dct_iv(a, id, dir, ierr)
  call check(ierr == 0, 'kov_dct_iv +1')
  call read()
  call check(all(abs(got - (/ 1d0, 0d0, 0d0, 0d0 /)) < 1d-14), 'the input back')

  dir = 0
  call kov_dct_iv(a, id, dir, ierr)
  call check(ierr == 104, 'direction 0')
  dir = -1
  made = id + 1000
  call kov_dct_iv(a, made, dir, ierr)
  call check(ierr == 33, 'an unknown id')
  call kov_dct_iv_setup(b, i, ierr)
  call check(ierr == 36 .and. i == -1, 'an integer array')

  made = id
  call kov_dct_iv_free_setup(id, ierr)
  call check(ierr == 0 .and. id == -1, 'kov_dct_iv_free_setup')
  id = made
  call kov_dct_iv_free_setup(id, ierr)
  call check(ierr == 33 .and. id == -1, 'kov_dct_iv_free_setup twice')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures > 0) stop 1

contains

  subroutine fill()
    integer :: j, k
    do k = 1, 2
      do j = 1, 2
        x = 0d0
        if (j == 1 .and. k == 1) x = 1d0
        call kov_set_array_element(a, (/ j, k /), x, ierr)
      end do
    end do
  end subroutine fill

  subroutine read()
    integer :: j, k
    do k = 1, 2
      do j = 1, 2
        call kov_get_array_element(a, (/ j, k /), got(j + 2 * (k - 1)), ierr)
      end do
    end do
  end subroutine read

end program dct_twins
