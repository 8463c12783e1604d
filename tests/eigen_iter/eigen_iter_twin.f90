! The Fortran-callable twin of the iterative eigen entry: handles by
! address, which and tol by address, axes 1-based. The two largest
! eigenvalues of the Laplacian of order 20, 2 - 2 cos(k pi / 21) for
! k = 19, 20, for one matrix, then for two instances (instance j the
! Laplacian times j) with the instance axis first in V and D, then V of
! rank 1 refused with 13.
program eigen_iter_twin
  use kov_test_check
  implicit none
  integer, parameter :: real8 = 2048, n = 20, nev = 2, ncv = 8, sym = 0
  integer(8) :: a, v, d, a3, v3, d3
  integer :: ierr, i, j, flags2(2), flags3(3), flags1(1)
  real(8) :: tol, x, want(nev)
  real(8), parameter :: pi = 3.141592653589793d0

  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags1 = 0
  flags2 = 0
  flags3 = 0
  tol = 0
  do i = 1, nev
    want(i) = 2 - 2 * cos((n - nev + i) * pi / (n + 1))
  end do

  call kov_declare(a, 2, (/ n, n /), real8, flags2, 0, ierr)
  call kov_declare(v, 2, (/ n, nev /), real8, flags2, 0, ierr)
  call kov_declare(d, 1, (/ nev /), real8, flags1, 0, ierr)
  call fill(a, 1, 1.0d0)
  call kov_eigen_iter(a, nev, ncv, sym, 'LA', v, d, 300, tol, 1, 2, 1, 2, 1, ierr)
  call check(ierr == 0, 'one matrix')
  call check_values(d, 0, 1.0d0)

  call kov_declare(a3, 3, (/ n, n, 2 /), real8, flags3, 0, ierr)
  call kov_declare(v3, 3, (/ 2, n, nev /), real8, flags3, 0, ierr)
  call kov_declare(d3, 2, (/ 2, nev /), real8, flags2, 0, ierr)
  do j = 1, 2
    call fill(a3, j, real(j, 8))
  end do
  call kov_eigen_iter(a3, nev, ncv, sym, 'LA', v3, d3, 300, tol, 1, 2, 2, 3, 2, ierr)
  call check(ierr == 0, 'two instances with 1-based axes')
  do j = 1, 2
    call check_values(d3, j, real(j, 8))
  end do

  call kov_eigen_iter(a, nev, ncv, sym, 'LA', d, d, 300, tol, 1, 2, 1, 2, 1, ierr)
  call check(ierr == 13, 'V of rank 1 answers 13')

  call kov_free(a, ierr)
  call kov_free(v, ierr)
  call kov_free(d, ierr)
  call kov_free(a3, ierr)
  call kov_free(v3, ierr)
  call kov_free(d3, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  ! The Laplacian times s into h (rank 2), or into its instance j (rank 3).
  subroutine fill(h, j, s)
    integer(8), intent(in) :: h
    integer, intent(in) :: j
    real(8), intent(in) :: s
    integer :: r, c
    real(8) :: e
    do c = 1, n
      do r = 1, n
        e = 0
        if (r == c) e = 2 * s
        if (abs(r - c) == 1) e = -s
        if (h == a) then
          call kov_set_array_element(h, (/ r, c /), e, ierr)
        else
          call kov_set_array_element(h, (/ r, c, j /), e, ierr)
        end if
      end do
    end do
  end subroutine fill

  ! D's values (instance j of a rank-2 D when j > 0), in either order,
  ! against s times the closed form.
  subroutine check_values(h, j, s)
    integer(8), intent(in) :: h
    integer, intent(in) :: j
    real(8), intent(in) :: s
    real(8) :: got(nev)
    integer :: k
    do k = 1, nev
      if (j == 0) then
        call kov_get_array_element(h, (/ k /), got(k), ierr)
      else
        call kov_get_array_element(h, (/ j, k /), got(k), ierr)
      end if
    end do
    if (got(1) > got(2)) got = (/ got(2), got(1) /)
    x = maxval(abs(got - s * want) / (s * want))
    call check(x < 1d-10, 'eigenvalues against the closed form')
  end subroutine check_values

end program eigen_iter_twin
