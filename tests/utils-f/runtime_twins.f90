! The Fortran-callable twins of the runtime, called as a Fortran program
! calls them. The library starts MPI itself here and finalises it at exit.
program runtime_twins
  use kov_test_check
  implicit none
  integer :: ierr, nprocs, node, level, i, n, nb, src, p, coord
  double precision :: seconds
  integer, external :: kov_set_safety, kov_get_safety, vrenk_numroc, numroc
  integer, external :: vrenk_i_timeron

  failures = 0
  call kov_init(ierr)
  call check(ierr == 0, 'kov_init')
  call kov_get_nprocs(nprocs, ierr)
  call check(ierr == 0 .and. nprocs >= 1, 'kov_get_nprocs')
  call vrenk_get_nprocs(n, ierr)
  call check(ierr == 0 .and. n == nprocs, 'vrenk_get_nprocs')
  call vrenk_get_myrank(rank, ierr)
  call check(ierr == 0 .and. rank >= 0 .and. rank < nprocs, 'vrenk_get_myrank')
  call vrenk_get_mynode_id(node, ierr)
  call check(ierr == 0 .and. node == rank + 1, 'vrenk_get_mynode_id is one-based')

  call check(kov_get_safety() == 0, 'kov_get_safety default')
  call check(kov_set_safety(2) == 0, 'kov_set_safety(2)')
  call check(kov_get_safety() == 2, 'kov_get_safety after set')
  call check(kov_set_safety(4) == 241, 'kov_set_safety(4) rejected')
  call check(kov_get_safety() == 0, 'rejected level leaves 0')

  call vrenk_set_spokesnode(nprocs - 1, ierr)
  call check(ierr == 0, 'vrenk_set_spokesnode')

  ! Timing is off: the public reset answers 0, starting refuses with 1000.
  call vrenk_timerinit(20, ierr)
  call check(ierr == 0, 'vrenk_timerinit')
  call vrenk_timeron(20, ierr)
  call check(ierr == 1000, 'vrenk_timeron with timing off')
  call check(vrenk_i_timeron(20) == 1000, 'vrenk_i_timeron with timing off')
  call vrenk_timerread(20, seconds, ierr)
  call check(ierr == 0 .and. seconds == 0.0d0, 'vrenk_timerread')
  call vrenk_timerreadmax(20, seconds, ierr)
  call check(ierr == 0 .and. seconds == 0.0d0, 'vrenk_timerreadmax')
  call vrenk_barrier()

  ! The local count agrees with ScaLAPACK's.
  do i = 0, 40
    do nb = 1, 5
      do p = 1, 4
        do src = 0, p - 1
          do coord = 0, p - 1
            n = i
            call check(vrenk_numroc(n, nb, coord, src, p) == numroc(n, nb, coord, src, p), &
                       'vrenk_numroc')
          end do
        end do
      end do
    end do
  end do

  call kov_exit(ierr)
  call check(ierr == 0, 'kov_exit')
  call kov_exit(ierr)
  call check(ierr == 244, 'second kov_exit')
  call kov_init(ierr)
  call check(ierr == 244, 'kov_init after MPI was finalised')
  if (failures /= 0) stop 1

end program runtime_twins
