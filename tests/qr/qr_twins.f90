! The Fortran-callable twins of the QR entries, axes 1-based: a 6 x 4
! matrix factored, R extracted with Q omitted (a 0 handle), then Q with R
! omitted; Q R must give the matrix back and Q have orthonormal columns.
program qr_twins
  use kov_test_check
  implicit none
  integer(8) :: a, q, r, none
  integer :: ierr, i, j, l, id
  integer :: extents(2), flags(2)
  real(8) :: x, s, worst, a0(6, 4), qm(6, 4), rm(4, 4)
  integer, parameter :: real8 = 2048, m = 6, n = 4

  failures = 0
  none = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0, 0 /)
  extents = (/ m, n /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  call kov_declare(q, 2, extents, real8, flags, 0, ierr)
  extents = (/ n, n /)
  call kov_declare(r, 2, extents, real8, flags, 0, ierr)
  do j = 1, n
    do i = 1, m
      a0(i, j) = 1.0d0 / (i + j - 1) + merge(1.0d0, 0.0d0, i == j)
      call kov_set_array_element(a, (/ i, j /), a0(i, j), ierr)
    end do
  end do

  call kov_qr_factor(a, 1, 2, id, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_qr_factor')
  call kov_get_qr(a, none, r, id, ierr)
  call check(ierr == 0, 'kov_get_qr with Q omitted')
  call kov_get_qr(a, q, none, id, ierr)
  call check(ierr == 0, 'kov_get_qr with R omitted')
  do j = 1, n
    do i = 1, m
      call kov_get_array_element(q, (/ i, j /), x, ierr)
      qm(i, j) = x
    end do
    do i = 1, n
      call kov_get_array_element(r, (/ i, j /), x, ierr)
      rm(i, j) = x
      if (i > j) call check(x == 0.0d0, 'R is zero below its diagonal')
    end do
  end do
  worst = 0.0d0
  do j = 1, n
    do i = 1, m
      s = 0.0d0
      do l = 1, n
        s = s + qm(i, l) * rm(l, j)
      end do
      worst = max(worst, abs(s - a0(i, j)))
    end do
    do i = 1, n
      s = dot_product(qm(:, i), qm(:, j))
      worst = max(worst, abs(s - merge(1.0d0, 0.0d0, i == j)))
    end do
  end do
  call check(worst < 1d-13, 'Q R is the matrix and Q is orthonormal')
  call kov_get_qr(a, none, none, id, ierr)
  call check(ierr == 0, 'kov_get_qr with both omitted')
  call kov_qr_free(id, ierr)
  call check(ierr == 0 .and. id == -1, 'kov_qr_free')
  call kov_get_qr(a, q, none, id, ierr)
  call check(ierr == 33, 'a freed setup answers 33')

  call kov_free(a, ierr)
  call kov_free(q, ierr)
  call kov_free(r, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program qr_twins
