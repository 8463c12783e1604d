! The grid loop of ScaLAPACK's testers: an input grid over all processes,
! then grids of one row and of one column with 1 to 4 processes in both
! orders, each with the transposed grid that the band and tridiagonal
! solvers carve from its communicator (BLACS_GET request 10). Every process
! of a grid must hold the same context number as process (0,0), since the
! solvers compare the numbers of their descriptors across the grid. The
! loop runs twice: the second time every grid comes from the context cache
! and no communicator is made.
program blacs_context_numbers
  implicit none
  integer :: iam, nprocs, sysctxt, ictxt, failures, rep, q, k, made0, made1, made2
  character(len=12), parameter :: orders(2) = [character(len=12) :: 'Row-major', 'Column-major']

  failures = 0
  call blacs_pinfo(iam, nprocs)
  call blacs_get(-1, 0, sysctxt)
  ictxt = sysctxt
  call blacs_gridinit(ictxt, 'Row-major', 1, nprocs)
  call check_same(ictxt, 'input')
  call blacs_gridexit(ictxt)

  call kovtest_comms_made(made0)
  do rep = 1, 2
    do q = 1, min(4, nprocs)
      do k = 1, 2
        call one_grid(orders(k), 1, q)
        call one_grid(orders(k), q, 1)
      end do
    end do
    if (rep == 1) call kovtest_comms_made(made1)
  end do
  call kovtest_comms_made(made2)
  if (made1 == made0) call fail('the first pass makes communicators')
  if (made2 /= made1) call fail('the second pass makes no communicator')

  call blacs_exit(0)
  if (failures > 0) error stop 1

contains

  subroutine one_grid(order, nprow, npcol)
    character(len=*), intent(in) :: order
    integer, intent(in) :: nprow, npcol
    integer :: ctxt, sub, tctxt, np, nq, myrow, mycol
    ctxt = sysctxt
    call blacs_gridinit(ctxt, order, nprow, npcol)
    call blacs_gridinfo(ctxt, np, nq, myrow, mycol)
    if (myrow < 0) then
      if (ctxt /= -1) call fail('a process outside the grid holds -1')
      return
    end if
    call check_same(ctxt, order)
    call blacs_get(ctxt, 10, sub)
    tctxt = sub
    call blacs_gridinit(tctxt, 'Column-major', npcol, nprow)
    call check_same(tctxt, 'transposed')
    call blacs_gridexit(tctxt)
    call blacs_gridexit(ctxt)
  end subroutine one_grid

  ! Compares this process's context number with that of process (0,0).
  subroutine check_same(ctxt, what)
    integer, intent(in) :: ctxt
    character(len=*), intent(in) :: what
    integer :: np, nq, myrow, mycol, theirs(1)
    call blacs_gridinfo(ctxt, np, nq, myrow, mycol)
    theirs(1) = ctxt
    if (myrow == 0 .and. mycol == 0) then
      call igebs2d(ctxt, 'All', ' ', 1, 1, theirs, 1)
    else
      call igebr2d(ctxt, 'All', ' ', 1, 1, theirs, 1, 0, 0)
    end if
    if (theirs(1) /= ctxt) then
      print '(a,i0,a,i0,a,i0,a,i0,a,i0)', 'rank ', iam, ': ' // what // ' grid ', np, ' x ', nq, &
        ' holds context ', ctxt, ', process (0,0) holds ', theirs(1)
      call fail('context number differs from process (0,0)')
    end if
  end subroutine check_same

  subroutine fail(what)
    character(len=*), intent(in) :: what
    print '(a,i0,a)', 'rank ', iam, ': ' // what
    failures = failures + 1
  end subroutine fail

end program blacs_context_numbers
