! The Fortran-callable twins on a distributed 8 x 8 double complex array
! whose second axis is spread (the slab layout on 1, 2 and 4 processes,
! the general driver on 3): kov_fft_detailed_ along the one-based axis 2
! and the whole kov_fft_ against the direct DFT, kov_ifft_ back to the
! element count times the input.
program cfft_twins_2d
  use kov_test_check
  implicit none
  integer, parameter :: n = 8, cmpx16 = 32768
  integer(8) :: a
  integer :: ierr, i, j, k, l, id, extents(2), flags(2)
  complex(8) :: x(n, n), y(n, n), got
  real(8), parameter :: pi = 3.14159265358979323846d0
  real(8) :: err

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  extents = (/ n, n /)
  flags = (/ 1, 0 /)
  call kov_declare(a, 2, extents, cmpx16, flags, 0, ierr)
  call check(ierr == 0, 'kov_declare_')
  call kov_fft_setup(a, id, ierr)
  call check(ierr == 0, 'kov_fft_setup_')
  do j = 1, n
    do i = 1, n
      x(i, j) = cmplx(i + 2 * j, mod(i * j, 5), 8)
    end do
  end do

  ! Along axis 2 (one-based), forward.
  call fill()
  call kov_fft_detailed(a, id, 1, 2, ierr)
  call check(ierr == 0, 'kov_fft_detailed_ axis 2')
  do k = 1, n
    do i = 1, n
      y(i, k) = (0d0, 0d0)
      do j = 1, n
        y(i, k) = y(i, k) + x(i, j) * twiddle((j - 1) * (k - 1))
      end do
    end do
  end do
  call compare(y, 'axis 2 against the direct DFT')

  ! The whole transform, and back.
  call fill()
  call kov_fft(a, id, ierr)
  call check(ierr == 0, 'kov_fft_')
  do l = 1, n
    do k = 1, n
      y(k, l) = (0d0, 0d0)
      do j = 1, n
        do i = 1, n
          y(k, l) = y(k, l) + x(i, j) * twiddle((i - 1) * (k - 1)) * twiddle((j - 1) * (l - 1))
        end do
      end do
    end do
  end do
  call compare(y, 'kov_fft_ against the direct DFT')
  call kov_ifft(a, id, ierr)
  call check(ierr == 0, 'kov_ifft_')
  call compare(x * (n * n), 'kov_ifft_ after kov_fft_')

  call kov_fft_detailed(a, id, 1, 3, ierr)
  call check(ierr == 32, 'axis 3 of a rank-2 array')
  call kov_fft_free_setup(id, ierr)
  call check(ierr == 0, 'kov_fft_free_setup_')
  call kov_free(a, ierr)
  call kov_exit(ierr)
  if (failures > 0) stop 1

contains

  complex(8) function twiddle(m)
    integer, intent(in) :: m
    twiddle = exp(cmplx(0d0, -2d0 * pi * mod(m, n) / n, 8))
  end function twiddle

  subroutine fill()
    do j = 1, n
      do i = 1, n
        call kov_set_array_element(a, (/ i, j /), x(i, j), ierr)
      end do
    end do
  end subroutine fill

  subroutine compare(want, what)
    complex(8), intent(in) :: want(n, n)
    character(*), intent(in) :: what
    err = 0d0
    do j = 1, n
      do i = 1, n
        call kov_get_array_element(a, (/ i, j /), got, ierr)
        err = max(err, abs(got - want(i, j)))
      end do
    end do
    call check(err < 1d-9, what)
  end subroutine compare

end program cfft_twins_2d
