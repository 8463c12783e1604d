// The listing and the file bodies of a sparse matrix. COO and CSR data
// are gathered to the I/O process alone (one gather per array on the
// grid's communicator, entered by every member), VBR data to every member
// (the gather's all-process mode), and a CSC matrix is whole everywhere
// already. Only the I/O process writes; every line writer flushes once at
// its end, and every printer once after its count line.
#include "sparse_file_lines.h"

#include <complex>
#include <cstring>

#include "vrenk_sparse.h"
#include "vrenk_sparse_kernels.h"

namespace kov::sparse::files {

namespace {

// Formats by element type, in the order float, double, complex, double
// complex.
int slot(int dtype) {
  // Slots 2 and 3 are the complex ones, which the writers below test with t >= 2. A type other
  // than the first three lands in slot 3.
  switch (dtype) {
    case KOV_TYPE_REAL4: return 0;
    case KOV_TYPE_REAL8: return 1;
    case KOV_TYPE_CMPX8: return 2;
    default: return 3;
  }
}
// Nine significant digits identify a float and seventeen a double, so a value read back from a
// file body is the one written. The trailing blank in each format separates the values of an
// array, which share one line.
const char *const kArrayValue[4] = {"%15.8e ", "%23.16e ", "%15.8e %15.8e ", "%23.16e %23.16e "};
const char *const kBodyLine[4] = {"%d %d  %15.8e \n", "%d %d  %23.16e \n",
                                  "%d %d  %15.8e %15.8e \n", "%d %d  %23.16e %23.16e \n"};
// The listing shows six decimals and is meant for the eye: 1e-9 prints as 0.000000 here but keeps
// its digits in a file body.
const char *const kListLine[4] = {"(%d,%d)  %f \n", "(%d,%d)  %lf \n", "(%d,%d)   ( %f , %f )\n",
                                  "(%d,%d)   ( %f , %f ) \n"};

// The real and imaginary parts of value k, floats through their doubles.
void parts(int dtype, const void *values, int64_t k, double *re, double *im) {
  *im = 0;
  // The real types leave *im at the 0 set above. k counts whole elements, so a complex value moves
  // the index by one, not two.
  switch (dtype) {
    case KOV_TYPE_REAL4: *re = static_cast<const float *>(values)[k]; break;
    case KOV_TYPE_REAL8: *re = static_cast<const double *>(values)[k]; break;
    case KOV_TYPE_CMPX8: {
      const auto z = static_cast<const std::complex<float> *>(values)[k];
      *re = z.real();
      *im = z.imag();
      break;
    }
    default: {
      const auto z = static_cast<const std::complex<double> *>(values)[k];
      *re = z.real();
      *im = z.imag();
      break;
    }
  }
}

// One line per entry: the listing's or the COO body's.
void entry_lines(Out *out, int dtype, int64_t nnz, const int32_t *rows, const int32_t *cols,
                 const void *values, int base, Mode mode) {
  // The arrays hold 0-based indices. Base 0 shifts them on output, so the stored entry (0,4)
  // prints as 1 and 5; with another base it prints as 0 and 4.
  const int t = slot(dtype), add = base == 0 ? 1 : 0;
  const char *fmt = mode == Mode::listing ? kListLine[t] : kBodyLine[t];
  const bool cmpx = t >= 2;
  for (int64_t k = 0; k < nnz; ++k) {
    double re, im;
    parts(dtype, values, k, &re, &im);
    // The argument count must follow the slot, since the complex formats consume two doubles and
    // the real ones only one.
    if (cmpx)
      out->put(fmt, rows[k] + add, cols[k] + add, re, im);
    else
      out->put(fmt, rows[k] + add, cols[k] + add, re);
  }
  out->flush();
}

// Serves pointer arrays as well as index arrays, and both get the shift: pointers 0 2 5 are
// written as 1 3 6 for base 0. The reader subtracts its shift from pointers too, so the two stay
// in step. The text stays buffered until the caller flushes.
void int_line(Out *out, const int32_t *v, int64_t count, int base) {
  const int add = base == 0 ? 1 : 0;
  for (int64_t k = 0; k < count; ++k) out->put("%d ", v[k] + add);
  out->put("\n");
}

void value_line(Out *out, int dtype, const void *values, int64_t count) {
  const int t = slot(dtype);
  for (int64_t k = 0; k < count; ++k) {
    double re, im;
    parts(dtype, values, k, &re, &im);
    if (t >= 2)
      out->put(kArrayValue[t], re, im);
    else
      out->put(kArrayValue[t], re);
  }
  out->put("\n");
}

// The reader takes the first line that begins with three integers as the count line, so these
// numbers must open the line.
void count_line(Out *out, const Sparse_desc_p A) {
  out->put("%d %d %d\n", A->m, A->n, A->nnz);
  out->flush();
}

// The I/O process's rank in A's grid communicator (MPI_UNDEFINED outside).
int grid_root(Sparse_desc_p A, const Io &io) {
  // The null communicator is tested first because its group may not be asked for.
  const MPI_Comm comm = VRENK_procgrid_all_comm(A->pg);
  return comm == MPI_COMM_NULL ? MPI_UNDEFINED : root_in(comm, io);
}

}  // namespace

void print_coo(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode) {
  const int nnz = A->nnz;
  auto rows = scratch<int32_t>(nnz), cols = scratch<int32_t>(nnz);
  auto values = scratch_bytes(nnz, A->size);
  sparse_index_record whole{0, 0, 0, rows.get(), cols.get(), values.get()};
  // The gather wants a rank within the grid's communicator, which can differ from the I/O
  // process's world rank in io.root.
  const int root = grid_root(A, io);
  // The gather stands before the return of the other processes because it is collective: a grid
  // member that left earlier would keep the rest waiting. It fills the scratch arrays through the
  // pointers in whole.
  if (root != MPI_UNDEFINED) KOV_i_gather_matrix_coo(2, root, A, &whole);
  if (!io.is_root()) return;
  count_line(out, A);
  entry_lines(out, A->dtype, nnz, rows.get(), cols.get(), values.get(), base, mode);
}

void print_csr(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode) {
  const int m = A->m, nnz = A->nnz;
  auto ptr = scratch<int32_t>(int64_t{m} + 1), cols = scratch<int32_t>(nnz);
  auto values = scratch_bytes(nnz, A->size);
  sparse_index_record whole{0, 0, 0, ptr.get(), cols.get(), values.get()};
  const int root = grid_root(A, io);
  if (root != MPI_UNDEFINED) KOV_i_gather_matrix_csr(2, root, A, &whole);
  if (!io.is_root()) return;
  count_line(out, A);
  if (mode == Mode::listing) {
    auto rows = scratch<int32_t>(nnz);
    // Spreads the row pointers into one row index per value. With m = 2 and pointers 0 2 3 the
    // rows become 0 0 1; an empty row has two equal pointers and adds nothing.
    for (int i = 0; i < m; ++i)
      for (int k = ptr.get()[i]; k < ptr.get()[i + 1]; ++k) rows.get()[k] = i;
    entry_lines(out, A->dtype, nnz, rows.get(), cols.get(), values.get(), base, mode);
    return;
  }
  // Pointers, column indices, values: read_compressed reads the arrays in this order.
  int_line(out, ptr.get(), int64_t{m} + 1, base);
  int_line(out, cols.get(), nnz, base);
  value_line(out, A->dtype, values.get(), nnz);
  out->flush();
}

void print_vbr(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode) {
  const auto *vbr = static_cast<const spdescVBR *>(A->data);
  WholeVbr w(vbr->mb, vbr->nb, vbr->nnzb, A->nnz, A->size);
  // Every process calls this before the others return, since the whole record is delivered to each
  // grid member.
  KOV_i_gather_matrix_vbr(1, 0, A, &w.r);
  if (!io.is_root()) return;
  // For this form the reader expects six numbers, the block counts after the usual three, and
  // sizes its record from them.
  out->put("%d %d %d %d %d %d\n", A->m, A->n, A->nnz, vbr->mb, vbr->nb, vbr->nnzb);
  out->flush();
  if (mode == Mode::listing) {
    auto rows = scratch<int32_t>(A->nnz), cols = scratch<int32_t>(A->nnz);
    auto values = scratch_bytes(A->nnz, A->size);
    sparse_index_record coo{0, 0, A->nnz, rows.get(), cols.get(), values.get()};
    // The blocks are expanded to single entries first, so that the listing has the same shape for
    // every storage form.
    KOV_i_vbr_to_coo(A->dtype, &w.r, &coo);
    entry_lines(out, A->dtype, A->nnz, rows.get(), cols.get(), values.get(), base, mode);
    return;
  }
  // read_vbr reads the six arrays in this order. The shift also applies to indx, the offsets of
  // the blocks within the values, which must start at 0 once the reader has taken the shift off.
  int_line(out, w.r.rpntr, int64_t{w.r.mb} + 1, base);
  int_line(out, w.r.cpntr, int64_t{w.r.nb} + 1, base);
  int_line(out, w.r.bpntr, int64_t{w.r.mb} + 1, base);
  int_line(out, w.r.bindx, w.r.nnzb, base);
  int_line(out, w.r.indx, int64_t{w.r.nnzb} + 1, base);
  value_line(out, A->dtype, w.r.val, A->nnz);
  out->flush();
}

void print_csc(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode) {
  if (!io.is_root()) return;
  Sparse_index_t *csc = static_cast<Sparse_index_t *>(A->data);
  count_line(out, A);
  const int nnz = A->nnz;
  if (mode == Mode::listing) {
    auto rows = scratch<int32_t>(nnz), cols = scratch<int32_t>(nnz);
    auto values = scratch_bytes(nnz, A->size);
    sparse_index_record coo{0, 0, nnz, rows.get(), cols.get(), values.get()};
    KOV_i_csc_to_coo(A->dtype, csc, &coo);
    entry_lines(out, A->dtype, nnz, rows.get(), cols.get(), values.get(), base, mode);
    return;
  }
  // index1 holds the n + 1 column pointers and index2 the row indices, the reverse of the roles in
  // a compressed-row matrix.
  int_line(out, csc->index1, int64_t{A->n} + 1, base);
  int_line(out, csc->index2, nnz, base);
  value_line(out, A->dtype, csc->values, nnz);
  out->flush();
}

// The table is indexed by stype itself, so the storage form codes must match the positions of
// their names.
void header_line(Out *out, int stype, int dtype) {
  static const char *const forms[5] = {"", "KOV_SPARSE_COO", "KOV_SPARSE_CSR", "KOV_SPARSE_VBR",
                                       "KOV_SPARSE_CSC"};
  static const char *const words[4] = {
      "matrix single precision real", "matrix double precision real",
      "matrix single precision complex", "matrix double precision complex"};
  // The percent signs are passed as an argument, so both are printed; within the format they would
  // come out as one. The line does not begin with integers, so the reader skips it as a comment.
  out->put("%s %s %s \n", "%%", forms[stype], words[slot(dtype)]);
}

}  // namespace kov::sparse::files
