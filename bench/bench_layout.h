// The local piece of a two-dimensional double array and the global index
// of each of its elements, read from the array's ScaLAPACK descriptor, and
// the process grid shapes the mover benchmarks use.
#pragma once

#include <kov.h>

extern "C" void Cblacs_gridinfo(int ctxt, int *nprow, int *npcol, int *myrow, int *mycol);

namespace bench {

// Rows of the most nearly square grid of np processes (rows <= columns).
inline int grid_rows(int np) {
  int rows = 1;
  for (int r = 1; r * r <= np; ++r)
    if (np % r == 0) rows = r;
  return rows;
}

struct Piece {
  double *data = nullptr;
  long rows = 0, cols = 0, lld = 1;  // local extents, leading dimension
  int mb = 1, nb = 1, P = 1, Q = 1, prow = 0, pcol = 0;  // blocks, grid, my offsets

  explicit Piece(KOV_array_t a) {
    int desc[9], type;
    void *address = nullptr;
    KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
    data = static_cast<double *>(address);
    int myrow, mycol;
    Cblacs_gridinfo(desc[1], &P, &Q, &myrow, &mycol);
    mb = desc[4], nb = desc[5], lld = desc[8];
    prow = (myrow - desc[6] + P) % P;
    pcol = (mycol - desc[7] + Q) % Q;
    rows = local(desc[2], mb, prow, P);
    cols = local(desc[3], nb, pcol, Q);
  }

  long global_row(long i) const { return (i / mb * P + prow) * mb + i % mb; }
  long global_col(long j) const { return (j / nb * Q + pcol) * nb + j % nb; }
  double &at(long i, long j) const { return data[i + lld * j]; }

  static long local(long n, long b, int p, int np) {
    const long blocks = n / b, extra = n % b;
    long count = blocks / np * b;
    if (p < blocks % np) count += b;
    else if (p == blocks % np) count += extra;
    return count;
  }
};

// Element (i, j) of the n x n test matrix, exact in double: its column-major
// linear index.
inline double index_value(long i, long j, long n) { return static_cast<double>(i + n * j); }

// Elements of p that differ from index_value.
inline long wrong_elements(const Piece &p, long n) {
  long bad = 0;
  for (long j = 0; j < p.cols; ++j)
    for (long i = 0; i < p.rows; ++i)
      bad += p.at(i, j) != index_value(p.global_row(i), p.global_col(j), n);
  return bad;
}

// The P x Q and Q x P column-major grids of the redistribution
// benchmarks; true when both were made.
inline bool swapped_grids(int P, int Q, KOV_pgrid_t *from, KOV_pgrid_t *to) {
  int sa[2] = {P, Q}, sb[2] = {Q, P};
  const int ra = KOV_set_process_grid(from, 2, VRENK_MAJOR_COLUMN, sa, 0, nullptr);
  const int rb = KOV_set_process_grid(to, 2, VRENK_MAJOR_COLUMN, sb, 0, nullptr);
  return ra == 0 && rb == 0;
}

// An m x m double matrix of square blocks on grid g.
inline KOV_array_t square_matrix(int m, int block, KOV_pgrid_t g) {
  int ext[2] = {m, m}, blocks[2] = {block, block};
  KOV_array_t a = nullptr;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g, KOV_USE_MALLOC);
  return a;
}

}  // namespace bench
