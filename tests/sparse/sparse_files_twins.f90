! The twins of the sparse files, the listing and the random matrices from
! Fortran: a random matrix in both forms of its twin (the short form in a
! unit of its own), written in compressed rows under a name with a blank
! and trailing blanks (1-based pointers from 1), read back with the count
! line the file holds, listed, and the refusals of each twin.
program sparse_files_twins
  use kov_test_check
  implicit none
  integer(8) :: a, b, v
  integer :: ierr, m, n, nnz, first, code
  integer, parameter :: coo = 1, csr = 2, vbr = 3, real8 = 2048, drnd = 2
  integer :: rpntr(3) = (/ 1, 3, 6 /), cpntr(3) = (/ 1, 4, 5 /)
  real :: density
  character(len=40) :: name
  character(len=200) :: line

  failures = 0
  call kov_init(ierr)
  call vrenk_get_myrank(rank, ierr)
  density = 0.25

  ! The long form: 1-based partitions, left unchanged; two diagonal blocks.
  call kov_rand_sparse(v, vbr, drnd, 2, 2, density, real8, 4, rpntr, cpntr, ierr)
  call check(ierr == 0, 'kov_rand_sparse, VBR')
  call check(all(rpntr == (/ 1, 3, 6 /)) .and. all(cpntr == (/ 1, 4, 5 /)), 'the partitions are unchanged')
  call kov_print_sparse(v, ierr)
  call check(ierr == 0, 'kov_print_sparse of the block matrix')
  call kov_free_sparse(v, ierr)

  ! The short form: the code in the ninth argument.
  call short_rand(a, coo, drnd, 9, density, real8, 17, code)
  call check(code == 0, 'kov_rand_sparse, COO')
  call short_rand(b, coo, 5, 9, density, real8, 17, code)
  call check(code == 273, 'kind 5 answers 273')

  name = 'twin sparse.txt'
  call kov_write_sparse(a, csr, name, 'ascii', ierr)
  call check(ierr == 0, 'kov_write_sparse')
  call kov_write_sparse(a, csr, 'never', 'binary', ierr)
  call check(ierr == 502, 'a binary format answers 502')

  ! Every process reads the count line: the file is closed before the
  ! writer returns.
  open(10, file='twin sparse.txt', status='old', action='read')
  read(10, '(a)') line
  read(10, *) m, n, nnz
  read(10, *) first
  close(10)
  call check(line(1:16) == '%% KOV_SPARSE_CS', 'the header line')
  call check(m == 9 .and. n == 9 .and. nnz >= 9, 'the count line')
  call check(first == 1, 'the row pointers start at 1')

  call kov_read_sparse(b, csr, m, n, nnz, real8, name, 'ascii', ierr)
  call check(ierr == 0, 'kov_read_sparse')
  call kov_print_sparse(b, ierr)
  call check(ierr == 0, 'kov_print_sparse')
  call kov_free_sparse(b, ierr)
  call kov_read_sparse(b, csr, m, n, nnz + 1, real8, name, 'ascii', ierr)
  call check(ierr == 14, 'another entry count answers 14')
  call kov_read_sparse(b, csr, m, n, nnz, real8, 'no such file', 'ascii', ierr)
  call check(ierr == 503, 'a missing file answers 503')

  call kov_free_sparse(a, ierr)
  call kov_exit(ierr)
  if (rank == 0) then
    open(10, file='twin sparse.txt', status='old')
    close(10, status='delete')
  end if
  if (failures /= 0) stop 1
end program sparse_files_twins
