! The Fortran twin of fft3d.c: an 8 x 8 x (8 P) double complex array cut
! into slabs along its last axis over a 1 x 1 x P grid, KOV_fft and
! KOV_ifft through their twins, and the round trip checked: the element
! count times the input.
program fft3d_f
  implicit none
  integer, parameter :: n = 8, cmpx16 = 32768
  integer(8) :: a
  integer :: ierr, rank, nprocs, id, i, j, k, extents(3), flags(3)
  complex(8) :: x
  real(8) :: worst, total

  call kov_init(ierr)
  if (ierr /= 0) stop 1
  call vrenk_get_myrank(rank, ierr)
  call kov_get_nprocs(nprocs, ierr)
  extents = (/ n, n, n * nprocs /)
  flags = (/ 1, 1, 0 /)
  call kov_declare(a, 3, extents, cmpx16, flags, 0, ierr)
  if (ierr /= 0) stop 1
  call kov_fft_setup(a, id, ierr)
  if (ierr /= 0) stop 1
  do k = 1, extents(3)
    do j = 1, n
      do i = 1, n
        call kov_set_array_element(a, (/ i, j, k /), value(i, j, k), ierr)
      end do
    end do
  end do
  call kov_fft(a, id, ierr)
  if (ierr /= 0) stop 1
  call kov_ifft(a, id, ierr)
  if (ierr /= 0) stop 1
  total = real(extents(1), 8) * extents(2) * extents(3)
  worst = 0d0
  do k = 1, extents(3)
    do j = 1, n
      do i = 1, n
        call kov_get_array_element(a, (/ i, j, k /), x, ierr)
        worst = max(worst, abs(x / total - value(i, j, k)))
      end do
    end do
  end do
  if (rank == 0) print '(a,i0,a,i0,a,es10.3)', 'FFT round trip (Fortran) of 8 x 8 x ', extents(3), &
      ' on ', nprocs, ' processes: largest error ', worst
  call kov_fft_free_setup(id, ierr)
  call kov_free(a, ierr)
  call kov_exit(ierr)
  if (worst > 1d-12) stop 1

contains

  complex(8) function value(i, j, k)
    integer, intent(in) :: i, j, k
    value = cmplx(sin(0.1d0 * (i + 3 * j + 7 * k)), cos(0.37d0 * (i * j + k)), 8)
  end function value

end program fft3d_f
