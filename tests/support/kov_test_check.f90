! Failure counting shared by the Fortran test programs: a program sets rank,
! calls check(ok, what) for each expectation and stops with status 1 at the
! end when failures is not 0.
module kov_test_check
  implicit none
  integer :: failures = 0
  integer :: rank = 0
contains
  subroutine check(ok, what)
    logical, intent(in) :: ok
    character(len=*), intent(in) :: what
    if (.not. ok) then
      print '(a,i0,a,a)', 'rank ', rank, ' failed: ', what
      failures = failures + 1
    end if
  end subroutine check
end module kov_test_check

! The element setter takes its value by address whatever its type: one
! explicit interface with an assumed-type value, so that programs setting
! integer and real elements through it compile without mismatch warnings.
module kov_test_elements
  implicit none
  interface
    subroutine kov_set_array_element(a, coordinates, value, ierr)
      integer(8), intent(in) :: a
      integer, intent(in) :: coordinates(*)
      type(*), intent(in) :: value
      integer, intent(out) :: ierr
    end subroutine kov_set_array_element
  end interface
end module kov_test_elements
