! The conversion twin's short form, (A, B, stype, ierr), and the store of
! one real element, apart from the units that call the long form and
! store integers.
subroutine short_form(a, b, stype, code)
  implicit none
  integer(8), intent(in) :: a
  integer(8), intent(inout) :: b
  integer, intent(in) :: stype
  integer, intent(out) :: code
  call kov_convert_sparse(a, b, stype, code)
end subroutine short_form

subroutine set_real(array, i, v)
  implicit none
  integer(8), intent(in) :: array
  integer, intent(in) :: i
  double precision, intent(in) :: v
  integer :: ierr
  call kov_set_array_element(array, (/ i /), v, ierr)
end subroutine set_real
