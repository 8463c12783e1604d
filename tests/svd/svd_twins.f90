! The Fortran-callable twin of the singular value decomposition, axes
! 1-based and job characters by address: a 6 x 4 matrix whose singular
! values are 4, 3, 2, 1 (a scaled identity block with its rows permuted),
! then the values alone, then a job character refused.
program svd_twins
  use kov_test_check
  implicit none
  integer(8) :: a, u, s, v, none
  integer :: ierr, i
  integer :: extents(2), flags(2), sext(1), sflags(1)
  real(8) :: x
  integer, parameter :: real8 = 2048, m = 6, n = 4

  failures = 0
  none = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0, 0 /)
  sflags = (/ 0 /)
  extents = (/ m, n /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  call kov_declare(u, 2, extents, real8, flags, 0, ierr)
  extents = (/ n, n /)
  call kov_declare(v, 2, extents, real8, flags, 0, ierr)
  sext = (/ n /)
  call kov_declare(s, 1, sext, real8, sflags, 0, ierr)

  call fill_a()
  call kov_gen_svd(a, u, s, v, 'V', 'V', 1, 2, 1, ierr)
  call check(ierr == 0, 'kov_gen_svd with both vector sets')
  call check_values()
  do i = 1, n
    ! Each left vector is a unit vector of the standard basis.
    call kov_get_array_element(u, (/ m + 1 - i, i /), x, ierr)
    call check(abs(abs(x) - 1.0d0) < 1d-13, 'a left singular vector')
  end do

  call fill_a()
  call kov_gen_svd(a, none, s, none, 'n', 'N', 1, 2, 1, ierr)
  call check(ierr == 0, 'kov_gen_svd, values only')
  call check_values()

  call kov_gen_svd(a, u, s, v, 'V', 'X', 1, 2, 1, ierr)
  call check(ierr == 34, 'a job character other than V or N answers 34')
  call kov_gen_svd(a, u, s, v, 'V', 'V', 2, 2, 1, ierr)
  call check(ierr == 32, 'equal matrix axes answer 32')

  call kov_free(a, ierr)
  call kov_free(u, ierr)
  call kov_free(v, ierr)
  call kov_free(s, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  ! A(m + 1 - i, i) = 5 - i, every other element 0.
  subroutine fill_a()
    integer :: r, c
    do c = 1, n
      do r = 1, m
        x = 0.0d0
        if (r == m + 1 - c) x = dble(5 - c)
        call kov_set_array_element(a, (/ r, c /), x, ierr)
      end do
    end do
  end subroutine fill_a

  subroutine check_values()
    integer :: j
    do j = 1, n
      call kov_get_array_element(s, (/ j /), x, ierr)
      call check(abs(x - dble(5 - j)) < 1d-13, 'a singular value')
    end do
  end subroutine check_values

end program svd_twins
