! The Fortran-callable twin of the iterative solve with every Krylov
! method: the 6 x 6 tridiagonal matrix (4 on the diagonal, -1 beside it,
! symmetric positive definite) in compressed rows with 1-based pointers
! and columns, b = A (1, ..., 6), solved from x = 0 by each method with no
! preconditioner and with Jacobi; the method and preconditioner used, the
! iterations and the final norm come back in iparm and rparm as they are,
! and x holds the solution worked out by hand.
program krylov_twin
  use kov_test_check
  implicit none
  integer, parameter :: n = 6, nnz = 3 * n - 2
  integer(8) :: a, ptr, cols, vals, x, b
  integer :: ierr, i, k, m, q, at
  integer :: extents(1), flags(1), iparm(6)
  double precision :: rparm(2), got, bv(n), xs(n), v(nnz)
  integer :: p(n + 1), c(nnz)
  integer, parameter :: int4 = 128, real8 = 2048, csr = 2
  integer, parameter :: nmethods = 6, none = 8, jacobi = 10
  ! cg, cgs, cr, bcgs, gmres, qmr
  integer :: methods(nmethods) = (/ 1, 2, 3, 4, 5, 7 /), pcs(2) = (/ none, jacobi /)
  character(len=8) :: names(nmethods) = (/ 'cg      ', 'cgs     ', 'cr      ', 'bcgs    ', 'gmres   ', 'qmr     ' /)

  at = 0
  do i = 1, n
    p(i) = at + 1
    do k = max(1, i - 1), min(n, i + 1)
      at = at + 1
      c(at) = k
      v(at) = merge(4d0, -1d0, k == i)
    end do
    xs(i) = dble(i)
  end do
  p(n + 1) = at + 1
  do i = 1, n
    bv(i) = 4d0 * xs(i)
    if (i > 1) bv(i) = bv(i) - xs(i - 1)
    if (i < n) bv(i) = bv(i) - xs(i + 1)
  end do

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags = (/ 0 /)
  extents = (/ n + 1 /)
  call kov_declare(ptr, 1, extents, int4, flags, 0, ierr)
  extents = (/ nnz /)
  call kov_declare(cols, 1, extents, int4, flags, 0, ierr)
  call kov_declare(vals, 1, extents, real8, flags, 0, ierr)
  do i = 1, n + 1
    call kov_set_array_element(ptr, (/ i /), p(i), ierr)
  end do
  do i = 1, nnz
    call kov_set_array_element(cols, (/ i /), c(i), ierr)
    call kov_set_array_element(vals, (/ i /), v(i), ierr)
  end do
  call kov_declare_sparse(a, csr, n, n, ptr, cols, vals, ierr)
  call check(ierr == 0, 'kov_declare_sparse')
  extents = (/ n /)
  call kov_declare(b, 1, extents, real8, flags, 0, ierr)
  call kov_declare(x, 1, extents, real8, flags, 0, ierr)
  do i = 1, n
    call kov_set_array_element(b, (/ i /), bv(i), ierr)
  end do

  do m = 1, nmethods
    do q = 1, 2
      iparm = (/ methods(m), pcs(q), 0, 0, 0, 0 /)
      rparm = (/ 1d-12, 0d0 /)
      call kov_gen_iter_solve(a, b, x, iparm, rparm, ierr)
      call check(ierr == 0, trim(names(m)) // ': kov_gen_iter_solve')
      call check(iparm(1) == methods(m) .and. iparm(2) == pcs(q) .and. iparm(4) == 11, &
                 trim(names(m)) // ': iparm on return')
      call check(iparm(6) >= 1 .and. iparm(6) <= 100, trim(names(m)) // ': iterations done')
      call check(rparm(1) <= 1d-12 * sqrt(sum(bv**2)) * merge(1d0, 4d0, q == 1), &
                 trim(names(m)) // ': final norm')
      do i = 1, n
        call kov_get_array_element(x, (/ i /), got, ierr)
        call check(abs(got - xs(i)) <= 1d-10, trim(names(m)) // ': x solves A x = b')
      end do
    end do
  end do

  call kov_free_sparse(a, ierr)
  call kov_free(ptr, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)
  call kov_free(b, ierr)
  call kov_free(x, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program krylov_twin
