! The Fortran-callable twin of the quadratic programming solver: handle
! variables holding 0 are null handles (neither A_eq nor A_in: 11), an
! integer x is refused (12), and the in/out arguments stay as they were;
! a valid call whose tolerance lies above the random start's mu stops at
! its first iteration and returns that mu;
! a separable problem on sparse matrices (indices from 1) is solved, with
! a quadratic objective and with a linear one (a Q variable holding 0),
! each against its clamped closed form.
program qp_twins
  use kov_test_check
  use kov_test_elements
  implicit none
  integer(8) :: aeq, q, ain, c, beq, bin, l, u, x, xi, attr
  integer(8) :: sq, sin, rows, cols, vals, srows, scols, svals, none, qh
  integer :: ierr, iterations, ext1(1), ext2(2), flags1(1), flags2(2), i, k
  integer, parameter :: int4 = 128, real8 = 2048, n = 4, coo = 1
  double precision :: tolerance, got, worst
  double precision :: cost(n) = (/ 1d0, -1d0, 4d0, -4d0 /)
  ! The minimisers with Q and without it (x at the bound its cost points to).
  double precision :: want(n, 2) = reshape((/ -0.5d0, 0.5d0, -1d0, 1d0, -1d0, 1d0, -1d0, 1d0 /), (/ n, 2 /))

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

  ! The separable problem: Q = 2 I, bounds -1 and 1, one inequality
  ! x_1 >= -10 that never binds; no equalities.
  ext1 = (/ n /)
  call kov_declare(rows, 1, ext1, int4, flags1, 0, ierr)
  call kov_declare(cols, 1, ext1, int4, flags1, 0, ierr)
  call kov_declare(vals, 1, ext1, real8, flags1, 0, ierr)
  ext1 = (/ 1 /)
  call kov_declare(srows, 1, ext1, int4, flags1, 0, ierr)
  call kov_declare(scols, 1, ext1, int4, flags1, 0, ierr)
  call kov_declare(svals, 1, ext1, real8, flags1, 0, ierr)
  call kov_declare(bin, 1, ext1, real8, flags1, 0, ierr)
  call kov_set_array_element(srows, (/ 1 /), 1, ierr)
  call kov_set_array_element(scols, (/ 1 /), 1, ierr)
  call kov_set_array_element(svals, (/ 1 /), 1d0, ierr)
  call kov_set_array_element(bin, (/ 1 /), -10d0, ierr)
  do i = 1, n
    call kov_set_array_element(rows, (/ i /), i, ierr)
    call kov_set_array_element(cols, (/ i /), i, ierr)
    call kov_set_array_element(vals, (/ i /), 2d0, ierr)
    call kov_set_array_element(c, (/ i /), cost(i), ierr)
    call kov_set_array_element(l, (/ i /), -1d0, ierr)
    call kov_set_array_element(u, (/ i /), 1d0, ierr)
  end do
  call kov_declare_sparse(sq, coo, n, n, rows, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse of Q')
  call kov_declare_sparse(sin, coo, 1, n, srows, scols, svals, ierr)
  call check(ierr == 0, 'kov_declare_sparse of A_in')
  none = 0
  do k = 1, 2
    qh = sq
    if (k == 2) qh = none
    iterations = 200
    tolerance = 1d-13
    call kov_qp(none, qh, sin, c, none, bin, l, u, x, iterations, tolerance, attr, ierr)
    call check(ierr == 0 .and. iterations > 1 .and. iterations < 200, 'kov_qp_ on sparse matrices converges')
    worst = 0
    do i = 1, n
      call kov_get_array_element(x, (/ i /), got, ierr)
      worst = max(worst, abs(got - want(i, k)))
    end do
    call check(worst < 1d-6, 'kov_qp_ finds the clamped minimiser, with Q and without')
  end do

  call kov_free_sparse(sq, ierr)
  call kov_free_sparse(sin, ierr)
  call kov_free(rows, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_free(srows, ierr)
  call kov_free(scols, ierr)
  call kov_free(svals, ierr)
  call kov_free(bin, ierr)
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
