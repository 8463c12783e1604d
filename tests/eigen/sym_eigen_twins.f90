! The Fortran-callable twin of the eigenproblem, axes and index bounds
! 1-based: the eigenvalues of diag(3, 1, 2), the index range 3 to 3, and
! an index bound past the order.
program sym_eigen_twins
  use kov_test_check
  implicit none
  integer(8) :: a, e, m, v
  integer :: ierr, i, cnt
  integer :: e2(2), f2(2), e1(1), f1(1), iliu(2)
  real(8) :: x, tol(2)
  real(8), parameter :: d(3) = (/ 3.0d0, 1.0d0, 2.0d0 /)
  integer, parameter :: real8 = 2048, int4 = 128, n = 3

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  e2 = (/ n, n /)
  f2 = (/ 0, 0 /)
  call kov_declare(a, 2, e2, real8, f2, 0, ierr)
  e1 = (/ n /)
  f1 = (/ 0 /)
  call kov_declare(e, 1, e1, real8, f1, 0, ierr)
  e1 = (/ 2 /)
  call kov_declare(m, 1, e1, int4, f1, 0, ierr)
  v = 0
  tol = 0
  call fill_a()
  call kov_sym_eigen(a, 1, 2, e, v, m, 0, 0, iliu, tol, ierr)
  call check(ierr == 0, 'kov_sym_eigen, all eigenvalues')
  do i = 1, n
    call kov_get_array_element(e, (/ i /), x, ierr)
    call check(abs(x - dble(i)) < 1d-14, 'eigenvalue i is i')
  end do
  call fill_a()
  iliu = (/ 3, 3 /)
  call kov_sym_eigen(a, 1, 2, e, v, m, 0, 2, iliu, tol, ierr)
  call check(ierr == 0, 'index range 3 to 3')
  ! The count is an integer element: read into the same real buffer the
  ! eigenvalues use (one actual-argument type per routine) and reinterpret.
  call kov_get_array_element(m, (/ 1 /), x, ierr)
  cnt = transfer(x, cnt)
  call check(cnt == 1, 'one eigenvalue found')
  call kov_get_array_element(e, (/ 1 /), x, ierr)
  call check(abs(x - 3.0d0) < 1d-14, 'the largest is 3')
  iliu = (/ 1, 4 /)
  call kov_sym_eigen(a, 1, 2, e, v, m, 0, 2, iliu, tol, ierr)
  call check(ierr == 38, 'IU = 4 of 3 answers 38')

  call kov_free(a, ierr)
  call kov_free(e, ierr)
  call kov_free(m, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  subroutine fill_a()
    integer :: p, q
    do q = 1, n
      do p = 1, n
        if (p == q) then
          call kov_set_array_element(a, (/ p, q /), d(p), ierr)
        else
          call kov_set_array_element(a, (/ p, q /), 0.0d0, ierr)
        end if
      end do
    end do
  end subroutine fill_a

end program sym_eigen_twins
