! Solve the 2-D Poisson equation -Laplace(u) = 1 on the unit square with
! zero boundary values from Fortran: the 5-point matrix of a 100 x 100
! grid (4 on the diagonal, -1 to each neighbour, scaled by h^2) declared in
! compressed rows with 1-based pointers and columns, solved by conjugate
! gradients with the Jacobi preconditioner through the iterative solve.
! Prints the iterations and the true relative residual ||b - A x|| / ||b||
! and fails when that is not below 1e-8. The system is the one
! poisson_cg.c solves.
module poisson_example_fill
  implicit none
  integer, allocatable :: row_ptr(:), col_idx(:)
  real(8), allocatable :: val(:)
  real(8) :: h2
contains
  ! The whole matrix in compressed rows, 1-based, alike on every process.
  subroutine build(m, nnz)
    integer, intent(in) :: m
    integer, intent(out) :: nnz
    integer :: i, j, r
    allocate(row_ptr(m * m + 1), col_idx(5 * m * m), val(5 * m * m))
    nnz = 0
    row_ptr(1) = 1
    do i = 0, m - 1
      do j = 0, m - 1
        r = i * m + j
        if (i > 0) call put(r - m, -1d0)
        if (j > 0) call put(r - 1, -1d0)
        call put(r, 4d0)
        if (j + 1 < m) call put(r + 1, -1d0)
        if (i + 1 < m) call put(r + m, -1d0)
        row_ptr(r + 2) = nnz + 1
      end do
    end do
  contains
    subroutine put(c, v)
      integer, intent(in) :: c
      real(8), intent(in) :: v
      nnz = nnz + 1
      col_idx(nnz) = c + 1
      val(nnz) = v
    end subroutine put
  end subroutine build

  ! Forall index functions: the element and its global index from 1.
  subroutine fill_ptr(p, idx)
    integer, intent(out) :: p
    integer, intent(in) :: idx(1)
    p = row_ptr(idx(1))
  end subroutine fill_ptr

  subroutine fill_col(c, idx)
    integer, intent(out) :: c
    integer, intent(in) :: idx(1)
    c = col_idx(idx(1))
  end subroutine fill_col

  subroutine fill_val(v, idx)
    real(8), intent(out) :: v
    integer, intent(in) :: idx(1)
    v = val(idx(1))
  end subroutine fill_val

  ! The right-hand side 1, scaled like the rows: h^2 at every index.
  subroutine fill_rhs(b, idx)
    real(8), intent(out) :: b
    integer, intent(in) :: idx(1)
    b = h2 + 0 * idx(1)
  end subroutine fill_rhs
end module poisson_example_fill

program poisson_cg_f
  use poisson_example_fill
  implicit none
  integer, parameter :: int4 = 128, real8 = 2048, csr = 2, op_minus = 4
  integer, parameter :: cg = 1, jacobi = 10
  integer, parameter :: m = 100
  integer(8) :: ptr, cols, vals, a, b, x, r
  integer :: ierr, rank, nprocs, n, nnz
  integer :: ext(1), flags(1), nosub(1), iparm(6)
  real(8) :: rparm(2), rnorm, bnorm, rel

  call kov_init(ierr)
  if (ierr /= 0) stop 1
  call vrenk_get_myrank(rank, ierr)
  call kov_get_nprocs(nprocs, ierr)
  n = m * m
  call build(m, nnz)
  h2 = 1d0 / dble(m + 1)**2
  flags = 0           ! distributed over the default grid
  nosub = 0           ! no subsection: the whole array
  ext = (/ n + 1 /)
  call kov_declare(ptr, 1, ext, int4, flags, 0, ierr); call check('declare the row pointers')
  ext = (/ nnz /)
  call kov_declare(cols, 1, ext, int4, flags, 0, ierr); call check('declare the columns')
  call kov_declare(vals, 1, ext, real8, flags, 0, ierr); call check('declare the values')
  call kov_forall(ptr, fill_ptr, 3, nosub, ierr); call check('fill the row pointers')
  call kov_forall(cols, fill_col, 3, nosub, ierr); call check('fill the columns')
  call kov_forall(vals, fill_val, 3, nosub, ierr); call check('fill the values')
  ! The matrix copies the arrays: they may be freed at once.
  call kov_declare_sparse(a, csr, n, n, ptr, cols, vals, ierr); call check('kov_declare_sparse')
  call kov_free(ptr, ierr)
  call kov_free(cols, ierr)
  call kov_free(vals, ierr)

  ext = (/ n /)
  call kov_declare(b, 1, ext, real8, flags, 0, ierr); call check('declare b')
  call kov_declare(x, 1, ext, real8, flags, 0, ierr); call check('declare x')
  call kov_declare(r, 1, ext, real8, flags, 0, ierr); call check('declare r')
  call kov_forall(b, fill_rhs, 3, nosub, ierr); call check('fill b')

  ! CG with Jacobi from x = 0, relative tolerance 1e-10; the other
  ! parameters 0 take their defaults.
  iparm = (/ cg, jacobi, 0, 0, 0, 0 /)
  rparm = (/ 1d-10, 0d0 /)
  call kov_gen_iter_solve(a, b, x, iparm, rparm, ierr); call check('kov_gen_iter_solve')

  ! The true residual r = A x - b.
  call kov_matvec_sparse(r, a, x, ierr); call check('A x')
  call kov_array_op2(r, b, op_minus, ierr); call check('A x - b')
  call kov_gbl_2_norm(rnorm, r, ierr); call check('||r||')
  call kov_gbl_2_norm(bnorm, b, ierr); call check('||b||')
  rel = rnorm / bnorm
  if (rank == 0) then
    if (rel < 1d-8) then
      print '(a,i0,a,i0,a,i0,a,i0,a,i0,a,es9.3,a)', 'CG with Jacobi (Fortran) on the 2-D Poisson matrix of a ', &
        m, ' x ', m, ' grid (n = ', n, ') on ', nprocs, ' processes: ', iparm(6), &
        ' iterations, true relative residual ', rel, ' (passed)'
    else
      print '(a,i0,a,i0,a,i0,a,i0,a,i0,a,es9.3,a)', 'CG with Jacobi (Fortran) on the 2-D Poisson matrix of a ', &
        m, ' x ', m, ' grid (n = ', n, ') on ', nprocs, ' processes: ', iparm(6), &
        ' iterations, true relative residual ', rel, ' (FAILED)'
    end if
  end if

  call kov_free(b, ierr)
  call kov_free(x, ierr)
  call kov_free(r, ierr)
  call kov_free_sparse(a, ierr)
  call kov_exit(ierr)
  if (ierr /= 0 .or. rel >= 1d-8) stop 1

contains

  subroutine check(what)
    character(len=*), intent(in) :: what
    if (ierr /= 0) then
      print '(a,a,i0)', what, ' failed with code ', ierr
      call kov_exit(ierr)
      stop 1
    end if
  end subroutine check

end program poisson_cg_f
