! The Fortran-callable twin of the storage conversion in both its forms: a
! 4 x 4 matrix in compressed rows (1-based) becomes compressed columns and
! coordinates through the short form, variable block rows through the long
! form with a found and with a given 1-based partition (the caller's
! arrays unchanged), and refusals store their codes where each form keeps
! them. The short form and the real element's store sit in a file of
! their own, as a caller's other unit would hold them.
program convert_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, ptr, cols, vals
  integer :: ierr, code, i, n, mb, nb
  integer :: extents(1), flags(1)
  integer, parameter :: int4 = 128, real8 = 2048, coo = 1, csr = 2, vbr = 3, csc = 4
  integer :: p(5) = (/ 1, 3, 4, 6, 7 /), c(6) = (/ 1, 2, 2, 3, 4, 4 /)
  integer :: rp(3), cp(3), found(1)

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ 5 /)
  call kov_declare(ptr, 1, extents, int4, flags, 0, ierr)
  extents = (/ 6 /)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, real8, flags, 0, ierr)
  do i = 1, 5
    call kov_set_array_element(ptr, (/ i /), p(i), ierr)
  end do
  do i = 1, 6
    call kov_set_array_element(cols, (/ i /), c(i), ierr)
    call set_real(vals, i, 0.5d0 * i)
  end do
  n = 4
  call kov_declare_sparse(a, csr, n, n, ptr, cols, vals, ierr)
  call check(ierr == 0, 'the source is declared')

  ! The short form: (A, B, stype, ierr).
  code = -7
  call short_form(a, b, csc, code)
  call check(code == 0 .and. b /= 0, 'compressed rows become compressed columns')
  call kov_free_sparse(b, ierr)
  code = -7
  call short_form(a, b, coo, code)
  call check(code == 0 .and. b /= 0, 'compressed rows become coordinates')
  call kov_free_sparse(b, ierr)
  code = -7
  b = 0
  call short_form(a, b, csr, code)
  call check(code == 272 .and. b == 0, 'a target equal to the source stores 272')

  ! The long form with a found partition.
  mb = -1
  nb = -1
  found = (/ -1 /)
  call kov_convert_sparse(a, b, vbr, mb, nb, found, found, ierr)
  call check(ierr == 0 .and. b /= 0, 'the partition is found')
  call kov_free_sparse(b, ierr)

  ! A given 1-based partition: rows {1, 2}, {3, 4}; columns {1}, {2, 3, 4}.
  rp = (/ 1, 3, 5 /)
  cp = (/ 1, 2, 5 /)
  mb = 2
  nb = 2
  call kov_convert_sparse(a, b, vbr, mb, nb, rp, cp, ierr)
  call check(ierr == 0 .and. b /= 0, 'the given partition is taken')
  call check(all(rp == (/ 1, 3, 5 /)) .and. all(cp == (/ 1, 2, 5 /)), 'the partition is unchanged')
  call kov_free_sparse(b, ierr)
  rp(1) = 0
  b = 0
  call kov_convert_sparse(a, b, vbr, mb, nb, rp, cp, ierr)
  call check(ierr == 38 .and. b == 0, 'a partition from 0 stores 38')

  call kov_free_sparse(a, ierr)
  call kov_free(ptr, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program convert_twins
