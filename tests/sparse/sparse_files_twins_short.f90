! The random matrices' twin in its short form, (A, stype, kind, m, n,
! density, type, seed, ierr), apart from the unit that calls the long form.
subroutine short_rand(a, stype, kind, m, density, type, seed, code)
  implicit none
  integer(8), intent(inout) :: a
  integer, intent(in) :: stype, kind, m, type, seed
  real, intent(in) :: density
  integer, intent(out) :: code
  call kov_rand_sparse(a, stype, kind, m, m, density, type, seed, code)
end subroutine short_rand
