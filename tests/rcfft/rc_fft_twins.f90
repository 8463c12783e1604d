! The Fortran-callable twins of the real transforms and their setups: a
! vector [1, 2, 3, 4] held whole becomes [10, -2, -2, 2] and goes back to
! [4, 8, 12, 16]; an integer array is refused with 36 and id -1; an
! unknown id with 33; the free once with 0 and again with 33.
program rc_fft_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, i, id, extents(1), flags(1)
  real(8) :: x, got(4)
  integer, parameter :: real8 = 2048, int4 = 128

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 1 /)
  extents = (/ 4 /)
  call kov_declare(a, 1, extents, real8, flags, 0, ierr)
  call kov_declare(b, 1, extents, int4, flags, 0, ierr)
  do i = 1, 4
    x = i
    call kov_set_array_element(a, (/ i /), x, ierr)
  end do

  call kov_rc_fft_setup(a, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_rc_fft_setup')
  call kov_rc_fft(a, id, ierr)
  call check(ierr == 0, 'kov_rc_fft')
  call read()
  call check(all(abs(got - (/ 10d0, -2d0, -2d0, 2d0 /)) < 1d-12), 'the packed spectrum')
  call kov_cr_fft(a, id, ierr)
  call check(ierr == 0, 'kov_cr_fft')
  call read()
  call check(all(abs(got - (/ 4d0, 8d0, 12d0, 16d0 /)) < 1d-12), 'four times the input')

  call kov_rc_fft(a, id + 1000, ierr)
  call check(ierr == 33, 'an unknown id')
  call kov_rc_fft_setup(b, i, ierr)
  call check(ierr == 36 .and. i == -1, 'an integer array')

  call kov_rc_fft_free_setup(id, ierr)
  call check(ierr == 0, 'kov_rc_fft_free_setup')
  call kov_rc_fft_free_setup(id, ierr)
  call check(ierr == 33, 'kov_rc_fft_free_setup twice')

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

end program rc_fft_twins
