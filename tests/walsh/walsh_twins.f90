! The Fortran-callable twins of the Walsh transform: a vector of 8 with
! pair (2, 4), the transform in A (back 1) and transposed in B (back 2),
! a B handle variable holding 0 refused with 31, and the free twice.
program walsh_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, none
  integer :: ierr, i, id, made, back, pair(2), extents(1), flags(1)
  real(8) :: x, got(8)
  integer, parameter :: real8 = 2048

  failures = 0
  none = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ 8 /)
  call kov_declare(a, 1, extents, real8, flags, 0, ierr)
  call kov_declare(b, 1, extents, real8, flags, 0, ierr)
  pair = (/ 2, 4 /)
  call kov_walsh_setup(a, id, pair, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_walsh_setup')

  call transform(1, a, (/ 36d0, -4d0, -8d0, 0d0, -16d0, 0d0, 0d0, 0d0 /), 'the transform in A')
  call transform(2, b, (/ 36d0, -8d0, -16d0, 0d0, -4d0, 0d0, 0d0, 0d0 /), 'the transposed transform in B')

  call fill()
  call kov_walsh(a, none, id, back, ierr)
  call check(ierr == 31, 'a B handle variable holding 0')
  call read(a)
  call check(all(got == (/ (dble(i), i = 1, 8) /)), 'A untouched after the refusal')

  made = id
  call kov_walsh_free_setup(id, ierr)
  call check(ierr == 0 .and. id == 0, 'kov_walsh_free_setup')
  id = made
  call kov_walsh_free_setup(id, ierr)
  call check(ierr == 33 .and. id == 0, 'kov_walsh_free_setup twice')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_exit(ierr)
  if (failures > 0) stop 1

contains

  ! (1, ..., 8) into A, the transform with that back, the result read
  ! from v against want.
  subroutine transform(how, v, want, what)
    integer, intent(in) :: how
    integer(8), intent(in) :: v
    real(8), intent(in) :: want(8)
    character(*), intent(in) :: what
    call fill()
    back = how
    call kov_walsh(a, b, id, back, ierr)
    call check(ierr == 0, 'kov_walsh')
    call read(v)
    call check(all(got == want), what)
  end subroutine transform

  subroutine fill()
    do i = 1, 8
      x = i
      call kov_set_array_element(a, (/ i /), x, ierr)
    end do
  end subroutine fill

  subroutine read(v)
    integer(8), intent(in) :: v
    do i = 1, 8
      call kov_get_array_element(v, (/ i /), got(i), ierr)
    end do
  end subroutine read

end program walsh_twins
