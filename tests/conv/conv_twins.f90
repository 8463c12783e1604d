! The Fortran-callable twins of the convolution family on double vectors
! (results of 16, which the real FFT splits over one or two processes):
! (1, 2, 3) convolved with (2, 1) is (2, 5, 8, 3, 0, ...); the correlation
! of (1, 2, 3) and (1, 1, 0) is (3, 5, 3, 0, ..., 0, 1); the
! autocorrelation of (1, 2) is (5, 2, 0, ..., 0, 2); the deconvolution of
! the convolution by (2, 1) gives (1, 2, 3, 0, ...) back; every setup frees with
! any free, a second free answers 33, an unknown id 33.
program conv_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, c, d, e, f
  integer :: ierr, id, id2, id3, id4, i
  real(8) :: z(16)
  integer, parameter :: real8 = 2048

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  call vector(a, 3, (/ 1d0, 2d0, 3d0 /))
  call vector(b, 2, (/ 2d0, 1d0 /))
  z = 0d0
  call vector(c, 16, z)
  call vector(d, 3, (/ 1d0, 1d0, 0d0 /))
  call vector(e, 16, z)
  call vector(f, 16, z)

  call kov_conv_setup(a, b, c, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_conv_setup')
  call kov_conv(a, b, c, id, ierr)
  call check(ierr == 0 .and. near(c, (/ 2d0, 5d0, 8d0, 3d0, (0d0, i = 1, 12) /)), 'kov_conv')

  call kov_corr_setup(a, d, e, id2, ierr)
  call check(ierr == 0 .and. id2 == id + 1, 'kov_corr_setup')
  call kov_corr(a, d, e, id2, ierr)
  call check(ierr == 0 .and. near(e, (/ 3d0, 5d0, 3d0, (0d0, i = 1, 12), 1d0 /)), 'kov_corr')

  call kov_deconv_setup(c, b, f, id3, ierr)
  call check(ierr == 0, 'kov_deconv_setup')
  call kov_deconv(c, b, f, id3, ierr)
  call check(ierr == 0 .and. near(f, (/ 1d0, 2d0, 3d0, (0d0, i = 1, 13) /)), 'kov_deconv')

  call kov_free(c, ierr)
  call vector(c, 16, z)
  call kov_free(a, ierr)
  call vector(a, 2, (/ 1d0, 2d0 /))
  call kov_acorr_setup(a, c, id4, ierr)
  call check(ierr == 0, 'kov_acorr_setup')
  call kov_acorr(a, c, id4, ierr)
  call check(ierr == 0 .and. near(c, (/ 5d0, 2d0, (0d0, i = 1, 13), 2d0 /)), 'kov_acorr')
  call kov_acorr(a, c, id4 + 1000, ierr)
  call check(ierr == 33, 'an unknown id')

  call kov_acorr_free_setup(id, ierr)
  call check(ierr == 0, 'kov_acorr_free_setup of a convolution setup')
  call kov_conv_free_setup(id2, ierr)
  call check(ierr == 0, 'kov_conv_free_setup of a correlation setup')
  call kov_corr_free_setup(id3, ierr)
  call check(ierr == 0, 'kov_corr_free_setup of a deconvolution setup')
  call kov_deconv_free_setup(id4, ierr)
  call check(ierr == 0, 'kov_deconv_free_setup of an autocorrelation setup')
  call kov_conv_free_setup(id4, ierr)
  call check(ierr == 33, 'a second free')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(c, ierr)
  call kov_free(d, ierr)
  call kov_free(e, ierr)
  call kov_free(f, ierr)
  call kov_exit(ierr)
  if (failures > 0) stop 1

contains

  ! A double vector of n in the default layout, set to v.
  subroutine vector(x, n, v)
    integer(8), intent(out) :: x
    integer, intent(in) :: n
    real(8), intent(in) :: v(n)
    integer :: i, ext(1), flags(1)
    ext = (/ n /)
    flags = (/ 1 /)
    call kov_declare(x, 1, ext, real8, flags, 0, ierr)
    do i = 1, n
      call kov_set_array_element(x, (/ i /), v(i), ierr)
    end do
  end subroutine vector

  logical function near(x, want)
    integer(8), intent(in) :: x
    real(8), intent(in) :: want(16)
    real(8) :: got
    integer :: i
    near = .true.
    do i = 1, 16
      call kov_get_array_element(x, (/ i /), got, ierr)
      if (abs(got - want(i)) > 1d-12) near = .false.
    end do
  end function near

end program conv_twins
