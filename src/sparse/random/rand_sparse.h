// Random sparse matrices: the pattern and values of the coordinate
// entries, and the shift that makes a symmetric matrix positive definite.
#pragma once

#include <mpi.h>

#include <cstdint>

#include <kov/kov-c.h>

#include "vrenk_desc.h"

namespace kov::sparse::random {

// Three 1-D arrays of extent nnz in the default layout, freed with the
// scope: row and column indices (0-based) and values, the entries in
// ascending position order (column by column, by row within a column).
struct Entries {
  KOV_array_t rows = nullptr, cols = nullptr, values = nullptr;
  Entries() = default;
  Entries(const Entries &) = delete;
  Entries &operator=(const Entries &) = delete;
  ~Entries() {
    for (KOV_array_t *a : {&rows, &cols, &values})
      if (*a) VRENK_free(a);
  }
  VRENK_descriptor_p d(KOV_array_t a) const { return static_cast<VRENK_descriptor_p>(a); }
  int nnz() const { return d(rows)->extents[0]; }
};

inline VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// A 1-D array of the default layout.
inline KOV_array_t line(int extent, int type) {
  KOV_array_t a = nullptr;
  int local = 0;
  VRENK_declare(&a, 1, &extent, type, &local);
  return a;
}

// This process's count and first global index in a 1-D array of the
// default layout (or blocks of its block size from coordinate 0).
struct Local {
  int count = 0;
  int64_t first = 0;
};
inline Local local_of(VRENK_descriptor_p d) {
  Local l;
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(d);
  if (comm == MPI_COMM_NULL) return l;
  int r = 0, P = 1;
  MPI_Comm_rank(comm, &r);
  MPI_Comm_size(comm, &P);
  int n = d->extents[0], nb = d->block_sizes[0], zero = 0;
  l.count = vrenk_numroc_(&n, &nb, &r, &zero, &P);
  l.first = static_cast<int64_t>(r) * nb;
  return l;
}

// The random pattern of an m x n matrix of the kind and, when with_values,
// its values of the type (else values stays null). 0, 14 when the draw
// count does not fit an int, or the code of the positive-definite shift
// (kind 6), which takes up to limit power iterations.
int draw(int m, int n, float density, int type, int seed, int kind, bool with_values, int limit,
         Entries *out);

// Adds 2 lambda to every diagonal value of the m x m symmetric entries, lambda
// the largest eigenvalue magnitude by up to limit power iterations, or by
// the Lanczos driver when they do not converge; *lambda receives it. 0 or
// the driver's code.
int make_spsd(int m, int type, int limit, Entries *e, double *lambda);

// The power iteration on the sparse matrix S: 0 with *lambda the estimate
// when it converged within limit iterations, else -1 with the last one.
int max_eig(KOV_array_t S, int type, int limit, double *lambda);

}  // namespace kov::sparse::random
