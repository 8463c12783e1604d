! The Fortran-callable twins of the sine transform and its setups: a
! vector [9, 1, 0, 0] held whole becomes [0, 0.7071068, 1, 0.7071068] and,
! transformed again, twice its elements 1 to 3 with element 0 still 0; an
! integer array is refused with 36 and id -1; an unknown id with 33; the
! free once with 0 (the id then -1) and again with 33.
program dst_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, i, id, kept, extents(1), flags(1)
  real(8) :: x, got(4), h
  integer, parameter :: real8 = 2048, int4 = 128

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 1 /)
  extents = (/ 4 /)
  h = sqrt(0.5d0)
  call kov_declare(a, 1, extents, real8, flags, 0, ierr)
  call kov_declare(b, 1, extents, int4, flags, 0, ierr)
  do i = 1, 4
    x = 0
    if (i == 1) x = 9
    if (i == 2) x = 1
    call kov_set_array_element(a, (/ i /), x, ierr)
  end do

  call kov_dst_setup(a, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_dst_setup')
  call kov_dst(a, id, ierr)
  call check(ierr == 0, 'kov_dst')
  call read()
  call check(all(abs(got - (/ 0d0, h, 1d0, h /)) < 1d-12), 'the sine transform')
  call kov_dst(a, id, ierr)
  call read()
  call check(all(abs(got - (/ 0d0, 2d0, 0d0, 0d0 /)) < 1d-12), 'twice: N/2 times the input')

  call kov_dst(a, id + 1000, ierr)
  call check(ierr == 33, 'an unknown id')
  call kov_dst_setup(b, i, ierr)
  call check(ierr == 36 .and. i == -1, 'an integer array')

  kept = id
  call kov_dst_free_setup(id, ierr)
  call check(ierr == 0 .and. id == -1, 'kov_dst_free_setup')
  call kov_dst_free_setup(kept, ierr)
  call check(ierr == 33 .and. kept == -1, 'kov_dst_free_setup twice')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures > 0) stop 1

contains

  subroutine read()
    do i = 1, 4
      call kov_get_array_element(a, (/ i /), got(i), ierr)
    end do
  end subroutine read

end program dst_twins
