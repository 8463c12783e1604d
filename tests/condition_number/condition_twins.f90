! The Fortran-callable twins of the condition numbers, axes 1-based: the
! identity and a stack of two diagonal matrices.
program condition_twins
  use kov_test_check
  implicit none
  integer(8) :: a, s, r
  integer :: ierr, i
  integer :: e2(2), e3(3), e1(1), f2(2), f3(3), f1(1)
  real(8) :: rcond, x
  integer, parameter :: real8 = 2048, n = 5

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  e2 = (/ n, n /)
  f2 = (/ 0, 0 /)
  call kov_declare(a, 2, e2, real8, f2, 0, ierr)
  call kov_zero_elements(a, ierr)
  do i = 1, n
    call kov_set_array_element(a, (/ i, i /), 1.0d0, ierr)
  end do
  call kov_gbl_condition_number(rcond, a, 1, ierr)
  call check(ierr == 0 .and. abs(rcond - 1.0d0) < 1d-14, 'the identity gives 1')
  call kov_gbl_condition_number(rcond, a, 2, ierr)
  call check(ierr == 34, 'norm selector 2 answers 34')

  ! Matrices on axes 2 and 3, instances on axis 1: diag(1, 1, 1, 1, q).
  e3 = (/ 2, n, n /)
  f3 = (/ 0, 0, 0 /)
  call kov_declare(s, 3, e3, real8, f3, 0, ierr)
  call kov_zero_elements(s, ierr)
  do i = 1, n
    call kov_set_array_element(s, (/ 1, i, i /), 1.0d0, ierr)
    call kov_set_array_element(s, (/ 2, i, i /), 1.0d0, ierr)
  end do
  call kov_set_array_element(s, (/ 2, n, n /), 4.0d0, ierr)
  e1 = (/ 2 /)
  f1 = (/ 0 /)
  call kov_declare(r, 1, e1, real8, f1, 0, ierr)
  call kov_condition_number(r, s, 2, 3, 1, ierr)
  call check(ierr == 0, 'kov_condition_number')
  call kov_get_array_element(r, (/ 1 /), x, ierr)
  call check(abs(x - 1.0d0) < 1d-14, 'instance 1 gives 1')
  call kov_get_array_element(r, (/ 2 /), x, ierr)
  call check(abs(x - 0.25d0) < 1d-14, 'instance 2 gives 1/4')

  call kov_free(a, ierr)
  call kov_free(s, ierr)
  call kov_free(r, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program condition_twins
