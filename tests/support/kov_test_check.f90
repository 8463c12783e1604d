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
