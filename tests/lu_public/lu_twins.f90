! The Fortran-callable twins of the LU entries: axes count from 1, handles
! live in 8-byte integers. An 8 x 8 system spread by columns over a
! 1 x nprocs grid, solved as stored and transposed; the solution is ones.
program lu_twins
  use kov_test_check
  implicit none
  integer, parameter :: n = 8, nb = 2, real8 = 2048, no_alloc = 4
  integer(8) :: a, b, bt, grid, addr
  integer :: ierr, nprocs, ncols, lj, jg, i, id1, id2, bad
  integer :: extents(2), blocks(2), starts(2), flags(2), gext(2)
  double precision, allocatable :: av(:, :), bv(:, :), btv(:, :)
  integer, external :: numroc

  failures = 0
  call kov_init(ierr)
  call kov_get_nprocs(nprocs, ierr)
  call vrenk_get_myrank(rank, ierr)
  gext = (/ 1, nprocs /)
  call kov_set_process_grid(grid, 2, 2, gext, 0, gext, ierr)
  starts = (/ 0, 0 /)
  flags = (/ 0, 0 /)
  ncols = numroc(n, nb, rank, 0, nprocs)
  allocate(av(n, max(ncols, 1)), bv(n, 1), btv(1, max(ncols, 1)))
  bv = 0
  btv = 0
  do lj = 1, ncols
    jg = ((lj - 1) / nb * nprocs + rank) * nb + mod(lj - 1, nb) + 1
    do i = 1, n
      av(i, lj) = dble(mod(7 * i + 3 * jg, 5))
      if (i == jg) av(i, lj) = av(i, lj) + 20
    end do
    ! Column sums: the right-hand side of the transposed system.
    btv(1, lj) = sum(av(:, lj))
  end do
  ! Row sums on the process that holds column 1 of B.
  if (rank == 0) then
    do i = 1, n
      bv(i, 1) = 20
      do jg = 1, n
        bv(i, 1) = bv(i, 1) + dble(mod(7 * i + 3 * jg, 5))
      end do
    end do
  end if

  extents = (/ n, n /)
  blocks = (/ n, nb /)
  addr = loc(av)
  call kov_declare_detailed(a, addr, 2, extents, real8, blocks, starts, flags, grid, no_alloc, ierr)
  call check(ierr == 0, 'declare A')
  extents = (/ n, 1 /)
  addr = loc(bv)
  call kov_declare_detailed(b, addr, 2, extents, real8, blocks, starts, flags, grid, no_alloc, ierr)
  call check(ierr == 0, 'declare B')
  extents = (/ 1, n /)
  blocks = (/ 1, nb /)
  addr = loc(btv)
  call kov_declare_detailed(bt, addr, 2, extents, real8, blocks, starts, flags, grid, no_alloc, ierr)
  call check(ierr == 0, 'declare the transposed B')

  call kov_lu_factor(a, 1, 1, id1, ierr)
  call check(ierr == 32, 'equal axes refused')
  ! Axes 2, 1: the stored transpose is factored; A keeps its values' layout.
  call kov_lu_factor(a, 2, 1, id1, ierr)
  call check(ierr == 0 .and. id1 == 1, 'factor along axes 2, 1 is setup 1')
  call kov_lu_solve(bt, a, id1, ierr)
  call check(ierr == 0, 'solve the transposed system')
  if (ncols > 0) call check(maxval(abs(btv(1, 1:ncols) - 1)) < 1d-12, 'transposed solution')
  call kov_lu_deallocate(id1, ierr)
  call check(ierr == 0, 'deallocate setup 1')
  call kov_lu_deallocate(id1, ierr)
  call check(ierr == 33, 'setup 1 again')

  ! The factors went back into A: refill it and factor along axes 1, 2.
  do lj = 1, ncols
    jg = ((lj - 1) / nb * nprocs + rank) * nb + mod(lj - 1, nb) + 1
    do i = 1, n
      av(i, lj) = dble(mod(7 * i + 3 * jg, 5))
      if (i == jg) av(i, lj) = av(i, lj) + 20
    end do
  end do
  call kov_lu_factor(a, 1, 2, id2, ierr)
  call check(ierr == 0 .and. id2 == 2, 'factor along axes 1, 2 is setup 2')
  call kov_lu_solve(b, a, id2, ierr)
  call check(ierr == 0, 'solve')
  if (rank == 0) call check(maxval(abs(bv(:, 1) - 1)) < 1d-12, 'solution')
  call kov_lu_invert(a, id2, ierr)
  call check(ierr == 0, 'invert')
  bad = 77
  call kov_lu_invert(a, bad, ierr)
  call check(ierr == 33, 'invert with an unknown setup')
  call kov_lu_deallocate(id2, ierr)
  call check(ierr == 0, 'deallocate setup 2')

  call kov_free(a, ierr)
  call kov_free(b, ierr)
  call kov_free(bt, ierr)
  call kov_free_process_grid(grid, ierr)
  deallocate(av, bv, btv)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program lu_twins
