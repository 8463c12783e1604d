! The Fortran-callable twins of the complex FFT: a 4 x 3 double complex
! array of ones, transformed along its second axis (one-based) and back
! along the first; the ids the setups give; the one-based axis checks; the
! free twice.
program cfft_twins
  use kov_test_check
  implicit none
  integer(8) :: a
  integer :: ierr, i, j, id, id2, extents(2), flags(2)
  complex(8) :: x, want
  integer, parameter :: cmpx16 = 32768

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  extents = (/ 4, 3 /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, cmpx16, flags, 0, ierr)
  call kov_fft_setup(a, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_fft_setup_')
  call kov_fft_setup(a, id2, ierr)
  call check(ierr == 0 .and. id2 == id + 1, 'the next id')
  call kov_fft_free_setup(id2, ierr)
  call check(ierr == 0, 'kov_fft_free_setup_')

  ! Ones along axis 2 transform to (3, 0, 0) in every row.
  call fill()
  call kov_fft_detailed(a, id, 1, 2, ierr)
  call check(ierr == 0, 'kov_fft_detailed_ axis 2')
  do j = 1, 3
    do i = 1, 4
      want = (0d0, 0d0)
      if (j == 1) want = (3d0, 0d0)
      call kov_get_array_element(a, (/ i, j /), x, ierr)
      call check(abs(x - want) < 1d-12, 'axis 2 transformed')
    end do
  end do
  ! Then along axis 1 with the inverse: (12, 0, ...) in element (1, 1).
  call kov_fft_detailed(a, id, -1, 1, ierr)
  call check(ierr == 0, 'kov_fft_detailed_ axis 1')
  call kov_get_array_element(a, (/ 1, 1 /), x, ierr)
  call check(abs(x - (12d0, 0d0)) < 1d-12, 'axis 1 transformed')

  call kov_fft_detailed(a, id, 1, 3, ierr)
  call check(ierr == 32, 'axis 3 of a rank-2 array')
  call kov_fft_detailed(a, id, 1, 0, ierr)
  call check(ierr == 32, 'axis 0')

  ! The whole transform of ones: the element count in element (1, 1).
  call fill()
  call kov_fft(a, id, ierr)
  call check(ierr == 0, 'kov_fft_')
  call kov_get_array_element(a, (/ 1, 1 /), x, ierr)
  call check(abs(x - (12d0, 0d0)) < 1d-12, 'kov_fft_ of ones')
  call kov_ifft(a, id, ierr)
  call check(ierr == 0, 'kov_ifft_')
  call kov_get_array_element(a, (/ 2, 3 /), x, ierr)
  call check(abs(x - (12d0, 0d0)) < 1d-12, 'kov_ifft_ after kov_fft_')

  call kov_fft_free_setup(id, ierr)
  call check(ierr == 0, 'kov_fft_free_setup_')
  call kov_fft_free_setup(id, ierr)
  call check(ierr == 33, 'kov_fft_free_setup_ twice')
  call kov_fft(a, id, ierr)
  call check(ierr == 33, 'a freed id')

  call kov_free(a, ierr)
  call kov_exit(ierr)
  if (failures > 0) stop 1

contains

  subroutine fill()
    x = (1d0, 0d0)
    do j = 1, 3
      do i = 1, 4
        call kov_set_array_element(a, (/ i, j /), x, ierr)
      end do
    end do
  end subroutine fill

end program cfft_twins
