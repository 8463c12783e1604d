! A standard BLACS program: it never starts MPI itself. The process query
! brings the layer (and MPI) up, the program builds a grid over the system
! context, trades a block around the ring, leaves the grid, and the exit with
! 0 ends MPI. The job must end with status 0.
program blacs_program
  use kov_test_check
  use mpi
  implicit none
  integer :: iam, nprocs, iam2, nprocs2, ictxt, sysctxt, nprow, npcol, myrow, mycol
  integer :: ierr, nxt, prv, i, j
  logical :: flag
  double precision :: a(4, 3), b(5, 3)

  failures = 0
  call mpi_initialized(flag, ierr)
  call check(.not. flag, 'MPI is not running before the process query')

  call blacs_pinfo(iam, nprocs)
  call mpi_initialized(flag, ierr)
  call check(flag, 'the process query starts MPI')
  call check(nprocs >= 1 .and. iam >= 0 .and. iam < nprocs, 'blacs_pinfo values')
  call blacs_pinfo(iam2, nprocs2)
  call check(iam2 == iam .and. nprocs2 == nprocs, 'a second query answers the same')

  call blacs_get(-1, 0, sysctxt)
  ictxt = sysctxt
  call blacs_gridinit(ictxt, 'Row-major', 1, nprocs)
  call blacs_gridinfo(ictxt, nprow, npcol, myrow, mycol)
  call check(nprow == 1 .and. npcol == nprocs, 'grid shape')
  call check(myrow == 0 .and. mycol == iam, 'grid coordinates')

  ! The upper trapezoid of a 4 x 3 block (rows 0-1 of column 0, 0-2 of
  ! column 1, all of column 2) to the next process of the ring.
  nxt = mod(iam + 1, nprocs)
  prv = mod(iam + nprocs - 1, nprocs)
  do j = 1, 3
    do i = 1, 4
      a(i, j) = 100 * iam + 10 * i + j
    end do
  end do
  call dtrsd2d(ictxt, 'Upper', 'Non-unit', 4, 3, a, 4, 0, nxt)
  a = -9.0d0
  b = -1.0d0
  call dtrrv2d(ictxt, 'U', 'N', 4, 3, b, 5, 0, prv)
  do j = 1, 3
    do i = 1, 5
      if (i <= 4 .and. i - j <= 1) then
        call check(b(i, j) == 100 * prv + 10 * i + j, 'trapezoid element')
      else
        call check(b(i, j) == -1.0d0, 'element outside the trapezoid')
      end if
    end do
  end do

  call blacs_gridexit(ictxt)
  call blacs_exit(0)
  call mpi_finalized(flag, ierr)
  call check(flag, 'blacs_exit(0) ends MPI')
  if (failures > 0) error stop 1

end program blacs_program
