! Solve a random dense linear system A x = b from Fortran with the
! library's LU on the default process grid and check the answer by its
! scaled residual ||A x - b||_inf / (||A||_inf ||x||_inf n eps), which
! stays near 1 for a backward-stable solve (below 16 passes). The system
! is the one lu_solve.c solves.
module lu_example_fill
  implicit none
  integer :: n_global
contains
  ! A reproducible value in [-0.5, 0.5) for linear position k (from 0).
  real(8) function value_at(k)
    integer(8), intent(in) :: k
    integer(8), parameter :: m = 2147483647_8
    integer(8) :: x
    integer :: r
    x = mod(k, m) + 1
    do r = 1, 3
      x = mod(16807_8 * x, m)
      x = ieor(x, ishft(x, -11))
    end do
    value_at = dble(x) / dble(m) - 0.5d0
  end function value_at

  ! Forall index functions: the element and its global indices from 1.
  subroutine fill_matrix(a, idx)
    real(8), intent(out) :: a
    integer, intent(in) :: idx(2)
    a = value_at(int(idx(1) - 1, 8) + int(n_global, 8) * int(idx(2) - 1, 8))
  end subroutine fill_matrix

  subroutine fill_vector(b, idx)
    real(8), intent(out) :: b
    integer, intent(in) :: idx(1)
    b = value_at(int(n_global, 8) * int(n_global, 8) + int(idx(1) - 1, 8))
  end subroutine fill_vector
end module lu_example_fill

program lu_solve_f
  use lu_example_fill
  implicit none
  integer, parameter :: real8 = 2048, op_minus = 4, op_max = 5, op_sum = 7, op_abs = 9
  integer, parameter :: n = 500
  integer(8) :: a, a0, b, x, r, rows
  integer :: ierr, rank, nprocs, setup, failures
  integer :: ext2(2), ext1(1), flags2(2), flags1(1), nosub(1)
  real(8) :: rnorm, xnorm, anorm, resid

  failures = 0
  call kov_init(ierr)
  if (ierr /= 0) stop 1
  call vrenk_get_myrank(rank, ierr)
  call kov_get_nprocs(nprocs, ierr)
  n_global = n
  ext2 = (/ n, n /)
  ext1 = (/ n /)
  flags2 = 0          ! every axis distributed over the default grid
  flags1 = 0
  nosub = 0           ! no subsection: the whole array
  call kov_declare(a, 2, ext2, real8, flags2, 0, ierr); call check('declare A')
  call kov_declare(a0, 2, ext2, real8, flags2, 0, ierr); call check('declare A0')
  call kov_declare(b, 1, ext1, real8, flags1, 0, ierr); call check('declare b')
  call kov_declare(x, 1, ext1, real8, flags1, 0, ierr); call check('declare x')
  call kov_declare(r, 1, ext1, real8, flags1, 0, ierr); call check('declare r')
  call kov_declare(rows, 1, ext1, real8, flags1, 0, ierr); call check('declare rows')
  call kov_forall(a, fill_matrix, 3, nosub, ierr); call check('fill A')
  call kov_forall(b, fill_vector, 3, nosub, ierr); call check('fill b')
  call kov_copy_array(a, a0, ierr); call check('copy A')   ! the factorisation overwrites A
  call kov_copy_array(b, x, ierr); call check('copy b')    ! the solve overwrites x

  call kov_lu_factor(a, 1, 2, setup, ierr); call check('kov_lu_factor')
  call kov_lu_solve(x, a, setup, ierr); call check('kov_lu_solve')
  call kov_lu_deallocate(setup, ierr); call check('kov_lu_deallocate')

  ! r = A x - b, then the infinity norms.
  call kov_mat_vec_mult_noadd(r, a0, x, 1, 1, 2, 1, ierr); call check('A x')
  call kov_array_op2(r, b, op_minus, ierr); call check('A x - b')
  call kov_array_op1(r, op_abs, ierr); call check('|r|')
  call kov_reduce(r, op_max, rnorm, ierr); call check('max |r|')
  call kov_array_op1(x, op_abs, ierr); call check('|x|')
  call kov_reduce(x, op_max, xnorm, ierr); call check('max |x|')
  call kov_array_op1(a0, op_abs, ierr); call check('|A|')
  call kov_reduce_axis(a0, op_sum, 2, rows, ierr); call check('row sums of |A|')
  call kov_reduce(rows, op_max, anorm, ierr); call check('max row sum')
  resid = rnorm / (anorm * xnorm * n * epsilon(1d0))
  if (resid >= 16d0) failures = failures + 1
  if (rank == 0) then
    if (resid < 16d0) then
      print '(a,i0,a,i0,a,i0,a,es9.3,a)', 'LU solve (Fortran) of a random ', n, ' x ', n, &
        ' system on ', nprocs, ' processes: scaled residual ', resid, ' (passed)'
    else
      print '(a,i0,a,i0,a,i0,a,es9.3,a)', 'LU solve (Fortran) of a random ', n, ' x ', n, &
        ' system on ', nprocs, ' processes: scaled residual ', resid, ' (FAILED)'
    end if
  end if

  call kov_free(a, ierr)
  call kov_free(a0, ierr)
  call kov_free(b, ierr)
  call kov_free(x, ierr)
  call kov_free(r, ierr)
  call kov_free(rows, ierr)
  call kov_exit(ierr)
  if (ierr /= 0 .or. failures /= 0) stop 1

contains

  subroutine check(what)
    character(len=*), intent(in) :: what
    if (ierr /= 0) then
      print '(a,a,i0)', what, ' failed with code ', ierr
      call kov_exit(ierr)
      stop 1
    end if
  end subroutine check

end program lu_solve_f
