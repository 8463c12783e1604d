! The Fortran-callable twin of the quadratic programming solver: handle
! variables holding 0 are null handles (neither A_eq nor A_in: 11), an
! integer x is refused (12), and the in/out arguments stay as they were;
! a valid call whose tolerance lies above the random start's mu stops at
! its first iteration and returns that mu.
program qp_twins
  use kov_test_check
  implicit none
  integer(8) :: aeq, q, ain, c, beq, bin, l, u, x, xi, attr
  integer :: ierr, iterations, ext1(1), ext2(2), flags1(1), flags2(2)
  integer, parameter :: int4 = 128, real8 = 2048, n = 4
  double precision :: tolerance

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags1 = (/ 0 /)
  flags2 = (/ 0, 0 /)
  ext1 = (/ n /)
  call kov_declare(c, 1, ext1, real8, flags1, 0, ierr)
  call kov_declare(l, 1, ext1, real8, flags1, 0, ierr)
  call kov_declare(u, 1, ext1, real8, flags1, 0, ierr)
  call kov_declare(x, 1, ext1, real8, flags1, 0, ierr)
  call kov_declare(xi, 1, ext1, int4, flags1, 0, ierr)
  ext1 = (/ 2 /)
  call kov_declare(beq, 1, ext1, real8, flags1, 0, ierr)
  ext2 = (/ 2, n /)
  call kov_declare(aeq, 2, ext2, real8, flags2, 0, ierr)
  q = 0
  ain = 0
  bin = 0
  attr = 0
  iterations = 7
  tolerance = 1d-3

  call kov_qp(ain, q, ain, c, beq, bin, l, u, x, iterations, tolerance, attr, ierr)
  call check(ierr == 11, 'kov_qp_ without A_eq and A_in answers 11')
  call kov_qp(aeq, q, ain, c, beq, bin, l, u, xi, iterations, tolerance, attr, ierr)
  call check(ierr == 12, 'kov_qp_ with an integer x answers 12')
  call check(iterations == 7 .and. tolerance == 1d-3, 'refused calls leave iterations and tolerance')
  call kov_zero_elements(aeq, ierr)
  call kov_zero_elements(beq, ierr)
  call kov_zero_elements(c, ierr)
  call kov_zero_elements(l, ierr)
  call kov_zero_elements(u, ierr)
  tolerance = 1d6
  call kov_qp(aeq, q, ain, c, beq, bin, l, u, x, iterations, tolerance, attr, ierr)
  call check(ierr == 0, 'kov_qp_ with null Q and A_in answers 0')
  call check(iterations == 1, 'a start below the tolerance stops at the first iteration')
  call check(tolerance > 0d0 .and. tolerance < 1d0, 'the tolerance returns mu of the start')

  call kov_free(aeq, ierr)
  call kov_free(beq, ierr)
  call kov_free(c, ierr)
  call kov_free(l, ierr)
  call kov_free(u, ierr)
  call kov_free(x, ierr)
  call kov_free(xi, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program qp_twins
