! The Fortran-callable twins of the sort and grade entries: axes count
! from 1, grade coordinates and positions from 1, the code in the last
! argument.
program sort_twins
  use kov_test_check
  implicit none
  integer(8) :: a, m, g, v, gv, e
  integer :: ierr, i, j, opts(2)
  integer :: ext1(1), ext2(2), gext(2), flags1(1), flags2(2)
  integer, parameter :: int4 = 128
  integer :: vals(5), mat(4, 3), want(4, 3), ex(2, 3)

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  flags1 = (/ 0 /)
  flags2 = (/ 0, 0 /)

  ! A vector of five: ascending, descending.
  ext1 = (/ 5 /)
  call kov_declare(a, 1, ext1, int4, flags1, 0, ierr)
  vals = (/ 30, 10, 20, 50, 40 /)
  call put_vector(a, vals)
  call kov_sort(a, ierr)
  call check(ierr == 0 .and. vector_is(a, (/ 10, 20, 30, 40, 50 /)), 'kov_sort')
  call kov_sort_down(a, ierr)
  call check(ierr == 0 .and. vector_is(a, (/ 50, 40, 30, 20, 10 /)), 'kov_sort_down')
  call kov_sort_up(a, ierr)
  call check(ierr == 0 .and. vector_is(a, (/ 10, 20, 30, 40, 50 /)), 'kov_sort_up')

  ! A 4 x 3 matrix along its second axis (rows), then its first.
  ext2 = (/ 4, 3 /)
  call kov_declare(m, 2, ext2, int4, flags2, 0, ierr)
  do j = 1, 3
    do i = 1, 4
      mat(i, j) = mod(7 * i + 5 * j, 11)
    end do
  end do
  call put_matrix(m, mat)
  call kov_sort_detailed_up(m, 2, ierr)
  want = mat
  do i = 1, 4
    call sort3(want(i, :))
  end do
  call check(ierr == 0 .and. matrix_is(m, want), 'kov_sort_detailed_up along axis 2')
  call kov_sort_detailed_down(m, 1, ierr)
  do j = 1, 3
    call sort4_down(want(:, j))
  end do
  call check(ierr == 0 .and. matrix_is(m, want), 'kov_sort_detailed_down along axis 1')
  opts = (/ 1, 0 /)
  call kov_sort_detailed(m, 1, opts, ierr)
  do j = 1, 3
    want(:, j) = want(4:1:-1, j)
  end do
  call check(ierr == 0 .and. matrix_is(m, want), 'kov_sort_detailed radix along axis 1')
  call kov_sort_detailed_up(m, 3, ierr)
  call check(ierr == 32, 'kov_sort_detailed_up refuses axis 3')
  opts = (/ 2, 0 /)
  call kov_sort_detailed(m, 1, opts, ierr)
  call check(ierr == 34, 'kov_sort_detailed refuses options (2, 0)')

  ! The 2 x 3 grade: coordinates from 1.
  ext2 = (/ 2, 3 /)
  call kov_declare(e, 2, ext2, int4, flags2, 0, ierr)
  ex = reshape((/ 5, 2, 1, 6, 4, 3 /), (/ 2, 3 /))
  do j = 1, 3
    do i = 1, 2
      call kov_set_array_element(e, (/ i, j /), ex(i, j), ierr)
    end do
  end do
  gext = (/ 2, 6 /)
  call kov_declare(g, 2, gext, int4, flags2, 0, ierr)
  call kov_grade_up(e, g, ierr)
  call check(ierr == 0 .and. grade_is(g, (/ 1, 2, 2, 1, 2, 3, 1, 3, 1, 1, 2, 2 /)), 'kov_grade_up')
  call kov_grade_down(e, g, ierr)
  call check(ierr == 0 .and. grade_is(g, (/ 2, 2, 1, 1, 1, 3, 2, 3, 2, 1, 1, 2 /)), 'kov_grade_down')

  ! A vector graded along its axis: positions from 1.
  ext1 = (/ 3 /)
  call kov_declare(v, 1, ext1, int4, flags1, 0, ierr)
  call kov_declare(gv, 1, ext1, int4, flags1, 0, ierr)
  do i = 1, 3
    call kov_set_array_element(v, (/ i /), 10 * mod(i + 1, 3) + 10, ierr)
  end do
  ! v = [30, 10, 20]
  call kov_grade_detailed_up(v, gv, 1, ierr)
  call check(ierr == 0 .and. vector_is(gv, (/ 2, 3, 1 /)), 'kov_grade_detailed_up')
  call kov_grade_detailed_down(v, gv, 1, ierr)
  call check(ierr == 0 .and. vector_is(gv, (/ 1, 3, 2 /)), 'kov_grade_detailed_down')

  call kov_free(a, ierr)
  call kov_free(m, ierr)
  call kov_free(e, ierr)
  call kov_free(g, ierr)
  call kov_free(v, ierr)
  call kov_free(gv, ierr)
  call kov_exit(ierr)
  if (failures /= 0) stop 1

contains

  subroutine put_vector(h, w)
    integer(8), intent(in) :: h
    integer, intent(in) :: w(:)
    integer :: k, rc
    do k = 1, size(w)
      call kov_set_array_element(h, (/ k /), w(k), rc)
    end do
  end subroutine put_vector

  logical function vector_is(h, w)
    integer(8), intent(in) :: h
    integer, intent(in) :: w(:)
    integer :: k, rc, y
    vector_is = .true.
    do k = 1, size(w)
      call kov_get_array_element(h, (/ k /), y, rc)
      if (rc /= 0 .or. y /= w(k)) vector_is = .false.
    end do
  end function vector_is

  subroutine put_matrix(h, w)
    integer(8), intent(in) :: h
    integer, intent(in) :: w(:, :)
    integer :: p, q, rc
    do q = 1, size(w, 2)
      do p = 1, size(w, 1)
        call kov_set_array_element(h, (/ p, q /), w(p, q), rc)
      end do
    end do
  end subroutine put_matrix

  logical function matrix_is(h, w)
    integer(8), intent(in) :: h
    integer, intent(in) :: w(:, :)
    integer :: p, q, rc, y
    matrix_is = .true.
    do q = 1, size(w, 2)
      do p = 1, size(w, 1)
        call kov_get_array_element(h, (/ p, q /), y, rc)
        if (rc /= 0 .or. y /= w(p, q)) matrix_is = .false.
      end do
    end do
  end function matrix_is

  logical function grade_is(h, w)
    integer(8), intent(in) :: h
    integer, intent(in) :: w(12)
    grade_is = matrix_is(h, reshape(w, (/ 2, 6 /)))
  end function grade_is

  subroutine sort3(r)
    integer, intent(inout) :: r(3)
    integer :: p, q, t
    do p = 1, 2
      do q = p + 1, 3
        if (r(q) < r(p)) then
          t = r(p); r(p) = r(q); r(q) = t
        end if
      end do
    end do
  end subroutine sort3

  subroutine sort4_down(r)
    integer, intent(inout) :: r(4)
    integer :: p, q, t
    do p = 1, 3
      do q = p + 1, 4
        if (r(q) > r(p)) then
          t = r(p); r(p) = r(q); r(q) = t
        end if
      end do
    end do
  end subroutine sort4_down

end program sort_twins
