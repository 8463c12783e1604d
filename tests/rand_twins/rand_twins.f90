! The Fortran-callable twins of the generators: a 4-byte negative seed
! continues the congruential stream (widened with its sign), so B filled
! with -5 after A with 11 holds the second half of a fill of twice the
! length with 11; refused parameters answer 104; the lagged Fibonacci
! twins set up, fill and free, and a freed id answers 33.
program rand_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, w, big_a, zero_c
  integer :: ierr, i, id, m
  integer :: n(1), n2(1), flags(1)
  real(8) :: x, y, worst
  integer, parameter :: real8 = 2048, len = 37

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  n = (/ len /)
  n2 = (/ 2 * len /)
  call kov_declare(a, 1, n, real8, flags, 0, ierr)
  call kov_declare(b, 1, n, real8, flags, 0, ierr)
  call kov_declare(w, 1, n2, real8, flags, 0, ierr)

  call kov_rand_lcg(a, 11, ierr)
  call check(ierr == 0, 'kov_rand_lcg with seed 11')
  call kov_rand_lcg(b, -5, ierr)
  call check(ierr == 0, 'kov_rand_lcg with seed -5')
  call kov_rand_lcg(w, 11, ierr)
  worst = 0
  do i = 1, len
    call kov_get_array_element(b, (/ i /), x, ierr)
    call kov_get_array_element(w, (/ len + i /), y, ierr)
    worst = max(worst, abs(x - y))
    call kov_get_array_element(a, (/ i /), x, ierr)
    call kov_get_array_element(w, (/ i /), y, ierr)
    worst = max(worst, abs(x - y))
  end do
  call check(worst == 0.0d0, 'a negative seed continues the stream')

  big_a = 302875106592253_8
  zero_c = 0
  m = 59
  call kov_rand_lcg_setup(1_8, zero_c, m, ierr)
  call check(ierr == 104, 'a multiplier of 1 is refused')
  call kov_rand_lcg_setup(big_a, zero_c, 70, ierr)
  call check(ierr == 104, 'a modulus of 70 bits is refused')
  call kov_rand_lcg_setup(big_a, zero_c, m, ierr)
  call check(ierr == 0, 'kov_rand_lcg_setup with the defaults')

  call kov_setup_rand_fib(id, 42, ierr)
  call check(ierr == 0 .and. id > 0, 'kov_setup_rand_fib')
  call kov_rand_fib(a, id, ierr)
  call check(ierr == 0, 'kov_rand_fib')
  worst = 0
  do i = 1, len
    call kov_get_array_element(a, (/ i /), x, ierr)
    if (x < 0.0d0 .or. x > 2147483647.0d0 / 2147483646.0d0) worst = 1
  end do
  call check(worst == 0.0d0, 'lagged Fibonacci doubles lie in their range')
  call kov_free_rand_fib(id, ierr)
  call check(ierr == 0, 'kov_free_rand_fib')
  call kov_free_rand_fib(id, ierr)
  call check(ierr == 33, 'a freed generator answers 33')
  call kov_rand_fib(a, id, ierr)
  call check(ierr == 33, 'a fill with a freed generator answers 33')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(w, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program rand_twins
