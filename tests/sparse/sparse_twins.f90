! The Fortran-callable twins of the sparse declaration and release: a 3 x 3
! matrix in compressed rows with 1-based pointers and columns, the arrays
! unchanged afterwards, a refusal, and the release clearing the handle.
program sparse_twins
  use kov_test_check
  implicit none
  integer(8) :: a, ptr, cols, vals, none
  integer :: ierr, i, n, v
  integer :: extents(1), flags(1)
  integer, parameter :: int4 = 128, csr = 2, vbr = 3
  integer :: p(4) = (/ 1, 3, 3, 5 /), c(4) = (/ 3, 1, 2, 3 /)

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ 4 /)
  call kov_declare(ptr, 1, extents, int4, flags, 0, ierr)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, int4, flags, 0, ierr)
  do i = 1, 4
    call kov_set_array_element(ptr, (/ i /), p(i), ierr)
    call kov_set_array_element(cols, (/ i /), c(i), ierr)
    call kov_set_array_element(vals, (/ i /), 10 * i, ierr)
  end do

  n = 3
  call kov_declare_sparse(a, csr, n, n, ptr, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse')
  do i = 1, 4
    call kov_get_array_element(ptr, (/ i /), v, ierr)
    call check(v == p(i), 'the pointers are unchanged')
    call kov_get_array_element(cols, (/ i /), v, ierr)
    call check(v == c(i), 'the columns are unchanged')
  end do
  call kov_free_sparse(a, ierr)
  call check(ierr == 0 .and. a == 0, 'kov_free_sparse clears the handle')
  none = 0
  call kov_free_sparse(none, ierr)
  call check(ierr == 31, 'a null handle answers 31')
  call kov_declare_sparse(a, vbr, n, n, ptr, cols, vals, ierr)
  call check(ierr == 272 .and. a == 0, 'the variable-block-row form is refused')

  call kov_free(ptr, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program sparse_twins
