! The Fortran-callable twins of the array files and printing: blank-padded
! names, 1-based sections, names longer than the twins' buffers, a name
! that fills its declared length, and unchanged bounds after a refusal.
program io_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b
  integer :: ierr, nprocs, i, j
  integer :: extents(2), flags(2), c(2), lb(2), ub(2), st(2), lb0(2), ub0(2)
  real(8) :: x
  character(len=40) :: fname
  character(len=2000) :: longname
  character(len=300) :: longformat
  character(len=8) :: fullname
  integer, parameter :: real8 = 2048
  logical :: there

  failures = 0
  call kov_init(ierr)
  call kov_get_nprocs(nprocs, ierr)
  call vrenk_get_myrank(rank, ierr)

  extents = (/ 3, 2 /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  call kov_declare(b, 2, extents, real8, flags, 0, ierr)
  do j = 1, 2
    do i = 1, 3
      c = (/ i, j /)
      x = dble(i + 10 * j)
      call kov_set_array_element(a, c, x, ierr)
    end do
  end do

  ! Blank-padded name, a two-word format cut to its first word.
  write (fname, '(a,i0,a)') 'io_twins_', nprocs, '.dat'
  call kov_write_array(a, fname, 'binary data', ierr)
  call check(ierr == 0, 'kov_write_array binary')
  if (rank == 0) then
    inquire (file=trim(fname), exist=there)
    call check(there, 'the padded name opens the trimmed file')
  end if
  call kov_read_array(b, fname, 'BINARY', ierr)
  call check(ierr == 0, 'kov_read_array binary')
  call check_b('binary round trip')

  ! The 1-based section (1..2, 1..2) in text form.
  lb = (/ 1, 1 /)
  ub = (/ 2, 2 /)
  st = (/ 1, 1 /)
  call kov_write_sub_array(a, lb, ub, st, fname, 'ascii', ierr)
  call check(ierr == 0, 'kov_write_sub_array')
  call kov_zero_elements(b, ierr)
  call kov_read_sub_array(b, lb, ub, st, fname, 'ascii', ierr)
  call check(ierr == 0, 'kov_read_sub_array')
  do j = 1, 2
    do i = 1, 3
      c = (/ i, j /)
      call kov_get_array_element(b, c, x, ierr)
      if (i <= 2) then
        call check(x == dble(i + 10 * j), 'section element read')
      else
        call check(x == 0d0, 'element outside the section untouched')
      end if
    end do
  end do

  ! A name longer than the buffer answers 503, a format word longer than
  ! its buffer 502.
  longname = repeat('n', len(longname))
  call kov_write_array(a, longname, 'ascii', ierr)
  call check(ierr == 503, 'a name of 2000 characters answers 503')
  longformat = 'ascii' // repeat('x', len(longformat) - 5)
  call kov_write_array(a, fname, longformat, ierr)
  call check(ierr == 502, 'a format word of 300 characters answers 502')

  ! A name that fills its declared length ends there.
  write (fullname, '(a,i0,a)') 'iot', nprocs, '.dat'
  call kov_write_array(a, fullname, 'ascii', ierr)
  call check(ierr == 0, 'a name without trailing blank')
  if (rank == 0) then
    inquire (file=fullname, exist=there)
    call check(there, 'the full-length name opens that file')
  end if

  ! A refused print leaves the bounds as they were.
  lb = (/ 1, 1 /)
  ub = (/ 4, 2 /)
  lb0 = lb
  ub0 = ub
  call kov_print_sub_array(a, lb, ub, st, ierr)
  call check(ierr == 38, 'kov_print_sub_array upper bound beyond the extent')
  call check(all(lb == lb0) .and. all(ub == ub0), 'bounds unchanged')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  subroutine check_b(what)
    character(len=*), intent(in) :: what
    integer :: ii, jj, cc(2)
    real(8) :: y
    do jj = 1, 2
      do ii = 1, 3
        cc = (/ ii, jj /)
        call kov_get_array_element(b, cc, y, ierr)
        call check(y == dble(ii + 10 * jj), what)
      end do
    end do
  end subroutine check_b

end program io_twins
