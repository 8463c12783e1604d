! The Fortran-callable twins of the pricing entries: a European call on a
! mesh whose point 400 of 800 is S = 100 against the closed form, and the
! average-rate entry refusing payoff kind 0 with 101.
program fd_twins
  use kov_test_check
  implicit none
  integer(8) :: v, s, other
  integer :: ierr, limit, n, steps, nexp, ndiv, nsamp, points(2)
  integer :: extents(1), flags(1)
  real(8) :: k, r, q, sigma, tol, lo, hi, expiry(1), sample(1), corner_a(2), corner_b(2), x, price, ref
  real(8) :: d1, d2
  real(8) :: divs(1)
  integer, parameter :: real8 = 2048

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  n = 800
  steps = 400
  extents = (/ n /)
  flags = (/ 0 /)
  call kov_declare(v, 1, extents, real8, flags, 0, ierr)
  call kov_declare(s, 1, extents, real8, flags, 0, ierr)
  call kov_declare(other, 1, extents, real8, flags, 0, ierr)
  k = 100d0
  r = 0.05d0
  q = 0d0
  sigma = 0.2d0
  expiry(1) = 1d0
  nexp = 1
  ndiv = 0
  tol = 1d-8
  limit = 10000
  lo = 10d0
  hi = 10d0 * 10d0**(801d0 / 400d0)
  call kov_fin_fd_1d(k, r, q, sigma, expiry, nexp, divs, ndiv, divs, 0, 0, 0, 0, lo, hi, n, steps, tol, limit, &
                     v, s, other, other, other, other, other, ierr)
  call check(ierr == 0, 'kov_fin_fd_1d')
  call check(tol > 0d0 .and. tol <= 1d-8 .and. limit > steps, 'the solver outputs')
  call kov_get_array_element(s, (/ 400 /), x, ierr)
  call check(abs(x - 100d0) < 1d-9, 'point 400 is S = 100')
  call kov_get_array_element(v, (/ 400 /), price, ierr)
  d1 = (log(x / k) + (r + sigma**2 / 2) * expiry(1)) / sigma
  d2 = d1 - sigma
  ref = x * 0.5d0 * erfc(-d1 / sqrt(2d0)) - k * exp(-r) * 0.5d0 * erfc(-d2 / sqrt(2d0))
  call check(abs(price - ref) < 1d-3, 'the call against Black-Scholes')

  sample(1) = 1d0
  nsamp = 1
  corner_a = (/ 50d0, 50d0 /)
  corner_b = (/ 200d0, 200d0 /)
  points = (/ 4, 2 /)
  call kov_fin_fd_2d(k, r, q, sigma, expiry, nexp, divs, ndiv, divs, sample, nsamp, 0, 0, 0, 0, corner_a, &
                     corner_b, points, steps, tol, limit, v, s, other, other, other, other, other, ierr)
  call check(ierr == 101, 'kov_fin_fd_2d refuses payoff 0')

  call kov_free(v, ierr)
  call kov_free(s, ierr)
  call kov_free(other, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program fd_twins
