! The Fortran-callable twins of the sparse direct solve and of the
! optimisers' attribute record: a 4 x 4 tridiagonal system declared with
! 1-based indices, solved in phases 1 and 2 against its known solution, the
! release and a second release of the same id, and the record's life.
program sparse_solve_twins
  use kov_test_check
  use kov_test_elements
  implicit none
  integer(8) :: a, rows, cols, vals, b, attr
  integer :: ierr, i, id, extents(1), flags(1), options(4), one
  integer, parameter :: int4 = 128, real8 = 2048, coo = 1, nnz = 10, n = 4
  integer :: r(nnz) = (/ 1, 2, 3, 4, 1, 2, 2, 3, 3, 4 /)
  integer :: c(nnz) = (/ 1, 2, 3, 4, 2, 1, 3, 2, 4, 3 /)
  double precision :: v(nnz) = (/ 4d0, 4d0, 4d0, 4d0, -1d0, -1d0, -1d0, -1d0, -1d0, -1d0 /)
  double precision :: rhs(n) = (/ 2d0, 4d0, 6d0, 13d0 /), x

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ nnz /)
  call kov_declare(rows, 1, extents, int4, flags, 0, ierr)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, real8, flags, 0, ierr)
  do i = 1, nnz
    call kov_set_array_element(rows, (/ i /), r(i), ierr)
    call kov_set_array_element(cols, (/ i /), c(i), ierr)
    call kov_set_array_element(vals, (/ i /), v(i), ierr)
  end do
  call kov_declare_sparse(a, coo, n, n, rows, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse')
  extents = (/ n /)
  call kov_declare(b, 1, extents, real8, flags, 0, ierr)

  do i = 1, n
    call kov_set_array_element(b, (/ i /), rhs(i), ierr)
  end do
  options = (/ 1, 0, 0, 0 /)
  id = 0
  call kov_sparse_solve(a, b, options, 0, id, ierr)
  call check(ierr == 0 .and. id > 0, 'phase 1 solves and gives an id')
  do i = 1, n
    call kov_get_array_element(b, (/ i /), x, ierr)
    call check(abs(x - i) < 1d-13, 'phase 1 solution')
  end do
  do i = 1, n
    call kov_set_array_element(b, (/ i /), 2d0 * rhs(i), ierr)
  end do
  options(1) = 2
  call kov_sparse_solve(a, b, options, 0, id, ierr)
  call check(ierr == 0, 'phase 2 solves')
  do i = 1, n
    call kov_get_array_element(b, (/ i /), x, ierr)
    call check(abs(x - 2 * i) < 1d-13, 'phase 2 solution')
  end do
  call kov_sparse_solve_free(id, ierr)
  call check(ierr == 0, 'kov_sparse_solve_free')
  call kov_sparse_solve_free(id, ierr)
  call check(ierr == 33, 'a second release answers 33')

  call kov_qp_attr_init(attr, ierr)
  call check(ierr == 0 .and. attr /= 0, 'kov_qp_attr_init')
  one = 1
  call kov_qp_attr_set(attr, 1, one, ierr)
  call check(ierr == 0, 'kov_qp_attr_set of the solver type')
  call kov_qp_attr_set(attr, 5, one, ierr)
  call check(ierr == 0, 'kov_qp_attr_set of another request')
  call kov_qp_attr_destroy(attr, ierr)
  call check(ierr == 0 .and. attr == 0, 'kov_qp_attr_destroy clears the handle')
  call kov_qp_attr_destroy(attr, ierr)
  call check(ierr == 0 .and. attr == 0, 'a second destroy is harmless')

  call kov_free_sparse(a, ierr)
  call kov_free(b, ierr)
  call kov_free(rows, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program sparse_solve_twins
