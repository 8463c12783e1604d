! The Fortran-callable twins of the matrix multiply family: 1-based axes,
! every argument by address, the code in the last argument; the products
! of small integer-valued matrices are exact.
program mat_mult_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, bt, c, d
  integer :: ierr, i, j
  real(8) :: ha(4, 3), hb(3, 5), hbt(5, 3), hd(4, 5), want(4, 5)
  integer, parameter :: real8 = 2048

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)

  do j = 1, 3
    do i = 1, 4
      ha(i, j) = dble(i - 2 * j)
    end do
  end do
  do j = 1, 5
    do i = 1, 3
      hb(i, j) = dble(3 * i + j - 7)
      hbt(j, i) = dble(i * j - 4)
    end do
  end do
  do j = 1, 5
    do i = 1, 4
      hd(i, j) = dble(10 * i + j)
    end do
  end do
  call make(a, 4, 3, ha)
  call make(b, 3, 5, hb)
  call make(bt, 5, 3, hbt)
  call make(d, 4, 5, hd)
  call make(c, 4, 5, hd)

  call kov_mat_mult_noadd(c, a, b, 1, 2, ierr)
  call check(ierr == 0, 'kov_mat_mult_noadd code')
  call compare(c, matmul(ha, hb), 'kov_mat_mult_noadd')

  call kov_mat_mult_t2(c, a, bt, 1, 2, ierr)
  call check(ierr == 0, 'kov_mat_mult_t2 code')
  call compare(c, matmul(ha, hb) + matmul(ha, transpose(hbt)), 'kov_mat_mult_t2')

  call kov_mat_mult_addto(c, a, b, d, 1, 2, ierr)
  call check(ierr == 0, 'kov_mat_mult_addto code')
  want = hd + matmul(ha, hb)
  call compare(c, want, 'kov_mat_mult_addto')

  call kov_mat_mult_noadd(c, a, b, 2, 2, ierr)
  call check(ierr == 32, 'equal axes answer 32')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(bt, ierr)
  call kov_free(c, ierr)
  call kov_free(d, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  subroutine make(x, m, n, values)
    integer(8), intent(out) :: x
    integer, intent(in) :: m, n
    real(8), intent(in) :: values(m, n)
    integer :: extents(2), flags(2), k, l
    extents = (/ m, n /)
    flags = (/ 0, 0 /)
    call kov_declare(x, 2, extents, real8, flags, 0, ierr)
    call check(ierr == 0, 'kov_declare')
    do l = 1, n
      do k = 1, m
        call kov_set_array_element(x, (/ k, l /), values(k, l), ierr)
      end do
    end do
  end subroutine make

  subroutine compare(x, values, what)
    integer(8), intent(in) :: x
    real(8), intent(in) :: values(4, 5)
    character(len=*), intent(in) :: what
    integer :: k, l
    real(8) :: v
    do l = 1, 5
      do k = 1, 4
        call kov_get_array_element(x, (/ k, l /), v, ierr)
        call check(ierr == 0 .and. v == values(k, l), what)
      end do
    end do
  end subroutine compare

end program mat_mult_twins
