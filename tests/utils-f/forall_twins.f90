! The Fortran-callable twins of single-element access and forall: 1-based
! coordinates and indices, procedures as element, subgrid and index
! functions.
module forall_record
  implicit none
  integer :: ncalls = 0, nbad = 0, last = -1, nfirst = 0, ncount = -1
  integer :: seen(2, 64)
end module forall_record

subroutine index_fn(x, ind)
  use forall_record
  implicit none
  real(8), intent(in) :: x
  integer, intent(in) :: ind(2)
  integer :: key
  ncalls = ncalls + 1
  if (ncalls <= 64) seen(:, ncalls) = ind
  ! Axis 0 fastest: the column-major position of 1-based (i, j) on a 7 x 5
  ! array grows from call to call.
  key = (ind(1) - 1) + 7 * (ind(2) - 1)
  if (key <= last) nbad = nbad + 1
  last = key
  if (x /= dble(ind(1) + 10 * ind(2))) nbad = nbad + 1
end subroutine index_fn

subroutine index_fn1(x, ind)
  use forall_record
  implicit none
  real(8), intent(in) :: x
  integer, intent(in) :: ind(1)
  ncalls = ncalls + 1
  if (ncalls <= 64) seen(1, ncalls) = ind(1)
  if (x /= dble(ind(1))) nbad = nbad + 1
end subroutine index_fn1

subroutine element_fn(x)
  use forall_record
  implicit none
  real(8), intent(in) :: x
  ncalls = ncalls + 1
  if (ncalls == 1 .and. x == 5.0d0) nfirst = nfirst + 1
end subroutine element_fn

subroutine subgrid_fn(x, n)
  use forall_record
  implicit none
  real(8), intent(in) :: x(*)
  integer, intent(in) :: n
  ncount = n
  if (n > 0) last = int(x(1))
end subroutine subgrid_fn

program forall_twins
  use kov_test_check
  use forall_record
  implicit none
  external index_fn, index_fn1, element_fn, subgrid_fn
  integer(8) :: a, v
  integer :: ierr, nprocs, i, j, held, n1, n2, k
  integer :: extents(2), flags(2), c(2), e1(1), f1(1), sub(3), nosub(3)
  real(8) :: x
  integer, parameter :: real8 = 2048, sgrid_kind = 8

  failures = 0
  call kov_init(ierr)
  call kov_get_nprocs(nprocs, ierr)
  call vrenk_get_myrank(rank, ierr)

  extents = (/ 7, 5 /)
  flags = (/ 0, 0 /)
  call kov_declare(a, 2, extents, real8, flags, 0, ierr)
  call check(ierr == 0, 'kov_declare')
  do j = 1, 5
    do i = 1, 7
      c = (/ i, j /)
      x = dble(i + 10 * j)
      call kov_set_array_element(a, c, x, ierr)
      call check(ierr == 0, 'kov_set_array_element')
    end do
  end do
  do j = 1, 5
    do i = 1, 7
      c = (/ i, j /)
      x = -1
      call kov_get_array_element(a, c, x, ierr)
      call check(ierr == 0 .and. x == dble(i + 10 * j), 'kov_get_array_element')
    end do
  end do
  c = (/ 8, 1 /)
  call kov_get_array_element(a, c, x, ierr)
  call check(ierr == 16, 'coordinate 8 of 7 answers 16')
  c = (/ 0, 1 /)
  call kov_set_array_element(a, c, x, ierr)
  call check(ierr == 16, 'coordinate 0 answers 16')

  ! Index function: every local element once, 1-based, axis 0 fastest.
  nosub = 0
  call kov_forall(a, index_fn, 3, nosub, ierr)
  call kov_get_attribute(a, sgrid_kind, 1, n1, ierr)
  call kov_get_attribute(a, sgrid_kind, 2, n2, ierr)
  held = n1 * n2
  call check(ierr == 0 .and. ncalls == held .and. nbad == 0, 'index function over the array')

  ! A subsection (2..6 by 2, 2..5 by 3): only its elements.
  ncalls = 0; nbad = 0; last = -1
  sub = 0
  call kov_forall(a, index_fn, 3, (/ 2, 2, 6, 5, 2, 3 /), ierr)
  call check(ierr == 0 .and. nbad == 0, 'index function over a subsection')
  do k = 1, min(ncalls, 64)
    call check(mod(seen(1, k), 2) == 0 .and. (seen(2, k) == 2 .or. seen(2, k) == 5), 'subsection indices')
  end do
  call kov_forall(a, index_fn, 3, (/ 1, 1, 8, 5, 1, 1 /), ierr)
  call check(ierr == 103, 'upper bound 8 of 7 answers 103')

  ! (1, 1) is element (0, 0): the first element stored on process 0.
  c = (/ 1, 1 /)
  x = 5.0d0
  call kov_set_array_element_on_proc(a, c, x, 0, ierr)
  call check(ierr == 0, 'kov_set_array_element_on_proc')
  ncalls = 0
  call kov_forall(a, element_fn, 1, nosub, ierr)
  call check(ierr == 0 .and. ncalls == held, 'element function')
  if (rank == 0) call check(nfirst == 1, '(1,1) is the first element of process 0')
  x = -3
  call kov_get_array_element_on_proc(a, c, x, nprocs - 1, ierr)
  call check(ierr == 0, 'kov_get_array_element_on_proc')
  if (rank == nprocs - 1) then
    call check(x == 5.0d0, 'the named process receives (1,1)')
  else
    call check(x == -3, 'the others keep their buffer')
  end if
  call kov_get_array_element_on_proc(a, c, x, nprocs, ierr)
  call check(ierr == 22, 'a process outside the grid answers 22')

  ! Subgrid function: the count by address, once on every process.
  last = -1
  call kov_forall(a, subgrid_fn, 2, nosub, ierr)
  call check(ierr == 0 .and. ncount == held, 'subgrid function count')
  call kov_forall(a, subgrid_fn, 4, nosub, ierr)
  call check(ierr == 231, 'fn_type 4 answers 231')
  call kov_free(a, ierr)

  ! (1, 4, 2) on 5 elements: indices 1 and 3.
  e1 = (/ 5 /)
  f1 = (/ 0 /)
  call kov_declare(v, 1, e1, real8, f1, 0, ierr)
  do i = 1, 5
    x = dble(i)
    call kov_set_array_element(v, (/ i /), x, ierr)
  end do
  ncalls = 0; nbad = 0
  call kov_forall(v, index_fn1, 3, (/ 1, 4, 2 /), ierr)
  call check(ierr == 0 .and. nbad == 0, 'one-axis subsection')
  do k = 1, min(ncalls, 64)
    call check(seen(1, k) == 1 .or. seen(1, k) == 3, 'indices 1 and 3 only')
  end do
  call kov_free(v, ierr)

  call kov_exit(ierr)
  if (failures /= 0) stop 1

end program forall_twins
