! The FFTPACK-form routines called from Fortran by address, with the
! hidden length of the transposes' place argument: a complex transform in
! each precision against a direct DFT, the real closed form, and the
! transposes exactly. Stops with a non-zero status on a failure.
program fftpack_twins
  implicit none
  integer, parameter :: n = 12, m = 5, k = 9
  complex(8) :: zarea(4 * n + 128), z(n), zref(n)
  complex(4) :: carea(4 * n + 128), c(n)
  real(8) :: dtab(2 * 4 + 15), d(4), a(m, k), b(k, m)
  real(4) :: rtab(2 * 4 + 15), r(4), sa(m, k), sb(k, m)
  real(8), parameter :: pi = 3.14159265358979323846d0
  integer :: i, j, fails
  fails = 0

  do i = 1, n
    z(i) = cmplx(cos(0.3d0 * i), sin(1.7d0 * i) - 0.25d0, kind=8)
  end do
  do j = 1, n
    zref(j) = (0d0, 0d0)
    do i = 1, n
      zref(j) = zref(j) + z(i) * exp(cmplx(0d0, -2d0 * pi * mod((i - 1) * (j - 1), n) / n, kind=8))
    end do
  end do
  c = cmplx(z, kind=4)
  ! The table starts at complex element n of the area.
  call zffti(n, zarea(n + 1))
  call zfftf(n, z, zarea(n + 1))
  if (maxval(abs(z - zref)) > 1d-12 * maxval(abs(zref))) call fail('zfftf')
  call zfftb(n, z, zarea(n + 1))
  call cffti(n, carea(n + 1))
  call cfftf(n, c, carea(n + 1))
  if (maxval(abs(c - zref)) > 1e-5 * maxval(abs(zref))) call fail('cfftf')
  call cfftb(n, c, carea(n + 1))
  if (maxval(abs(c / n - z / n)) > 1e-5) call fail('cfftb')

  d = (/ 1d0, 2d0, 3d0, 4d0 /)
  call dffti(4, dtab)
  call dfftf(4, d, dtab)
  if (any(d /= (/ 10d0, -2d0, 2d0, -2d0 /))) call fail('dfftf')
  r = (/ 1.0, 2.0, 3.0, 4.0 /)
  call rffti(4, rtab)
  call rfftf(4, r, rtab)
  if (any(r /= (/ 10.0, -2.0, 2.0, -2.0 /))) call fail('rfftf')
  call rfftb(4, r, rtab)
  if (any(r /= (/ 4.0, 8.0, 12.0, 16.0 /))) call fail('rfftb')

  do j = 1, k
    do i = 1, m
      a(i, j) = i + 100 * j
    end do
  end do
  sa = real(a, kind=4)
  call dtrans('O', 1d0, a, m, k, b)
  if (any(b /= transpose(a))) call fail('dtrans')
  call strans('O', 1.0, sa, m, k, sb)
  if (any(sb /= transpose(sa))) call fail('strans')

  if (fails /= 0) stop 1
  print '(a)', 'FFTPACK-form routines from Fortran agree'
contains
  subroutine fail(what)
    character(*), intent(in) :: what
    print '(2a)', 'FAILED: ', what
    fails = fails + 1
  end subroutine fail
end program fftpack_twins
