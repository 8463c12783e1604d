! The Fortran-callable twins of the array and grid entries: handles live in
! 8-byte integers, axes count from 1.
program arrays_twins
  use kov_test_check
  implicit none
  integer(8) :: a, grid, none
  integer :: ierr, nprocs
  integer :: val(9)
  integer :: extents(2), blocks(2), starts(2), flags(2), gext(2)
  integer, parameter :: real8 = 2048, extent_kind = 4, rank_kind = 3, block_kind = 6
  integer, parameter :: scalapack_kind = 23, sgrid_kind = 8
  integer, external :: numroc

  failures = 0
  call kov_init(ierr)
  call kov_get_nprocs(nprocs, ierr)
  call vrenk_get_myrank(rank, ierr)

  extents = (/ 10, 7 /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  call check(ierr == 0, 'kov_declare')
  call kov_get_attribute(a, rank_kind, 1, val, ierr)
  call check(ierr == 0 .and. val(1) == 2, 'rank attribute')
  call kov_get_attribute(a, extent_kind, 2, val, ierr)
  call check(ierr == 0 .and. val(1) == 7, 'extent of axis 2')
  call kov_get_attribute(a, extent_kind, 3, val, ierr)
  call check(ierr == 32, 'axis 3 of a rank-2 array')
  call kov_get_attribute(a, scalapack_kind, 1, val, ierr)
  call check(ierr == 0 .and. val(1) == 1 .and. val(3) == 10 .and. val(4) == 7, &
             'ScaLAPACK record copied as nine integers')
  call kov_zero_elements(a, ierr)
  call check(ierr == 0, 'kov_zero_elements')
  call kov_free(a, ierr)
  call check(ierr == 0 .and. a == 0, 'kov_free clears the handle')

  ! A 1 x nprocs grid given explicitly, blocks of 2 columns.
  gext = (/ 1, nprocs /)
  call kov_set_process_grid(grid, 2, 2, gext, 0, gext, ierr)
  call check(ierr == 0, 'kov_set_process_grid')
  blocks = (/ 10, 2 /)
  starts = (/ 0, 0 /)
  none = 0
  call kov_declare_detailed(a, none, 2, extents, real8, blocks, starts, flags, grid, 0, ierr)
  call check(ierr == 0, 'kov_declare_detailed on the grid')
  call kov_get_attribute(a, block_kind, 2, val, ierr)
  call check(val(1) == 2, 'block size of axis 2')
  call kov_get_attribute(a, sgrid_kind, 2, val, ierr)
  call check(val(1) == numroc(7, 2, rank, 0, nprocs), 'local columns agree with numroc')
  call kov_free(a, ierr)
  call kov_free_process_grid(grid, ierr)
  call check(ierr == 0, 'kov_free_process_grid')

  call kov_exit(ierr)
  call check(ierr == 0, 'kov_exit')
  if (failures /= 0) stop 1

end program arrays_twins
