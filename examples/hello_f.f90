! Start the library from Fortran, report the process count, stop it.
program hello_f
  implicit none
  integer :: ierr, rank, nprocs
  call kov_init(ierr)
  if (ierr /= 0) stop 1
  call vrenk_get_myrank(rank, ierr)
  call kov_get_nprocs(nprocs, ierr)
  if (rank == 0) print '(a,i0,a)', 'KOV (Fortran) is running on ', nprocs, ' processes'
  call kov_exit(ierr)
  if (ierr /= 0) stop 1
end program hello_f
