// Small fixtures of the sparse tests: distributed 1-D arrays made from
// whole vectors the test writes, and the records of a matrix.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "movers_support.h"
#include "sparse_desc.h"
#include "vrenk_sparse.h"

namespace sp {

using movers::desc;
using movers::world_rank;
using movers::world_size;

// Where a test array lies: the default blocks, held whole by process 0, or
// in blocks of `block` over all processes from coordinate `start`.
struct Layout {
  enum Kind { spread, whole, cyclic } kind = spread;
  int block = 1, start = 0;
};

template <class T>
int code_of() {
  if constexpr (std::is_same_v<T, int32_t>) return KOV_TYPE_INT4;
  else if constexpr (std::is_same_v<T, int64_t>) return KOV_TYPE_INT8;
  else if constexpr (std::is_same_v<T, float>) return KOV_TYPE_REAL4;
  else if constexpr (std::is_same_v<T, double>) return KOV_TYPE_REAL8;
  else if constexpr (std::is_same_v<T, KOV_cmpx8>) return KOV_TYPE_CMPX8;
  else return KOV_TYPE_CMPX16;
}

// A 1-D array holding v.
template <class T>
KOV_array_t line(const std::vector<T> &v, Layout at = {}, int type = code_of<T>()) {
  int n = static_cast<int>(v.size());
  KOV_array_t a = nullptr;
  if (at.kind == Layout::cyclic) {
    KOV_pgrid_t grid = movers::make_grid({world_size()});
    a = movers::make_array(grid, {n}, type, {at.block}, {world_size() > 1 ? at.start : 0});
  } else {
    KOV_boolean_t local[1] = {at.kind == Layout::whole ? 1 : 0};
    EXPECT_EQ(KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), local, KOV_USE_MALLOC), 0);
  }
  movers::for_each_local(desc(a), [&](const long *g, unsigned char *p) {
    std::memcpy(p, &v[g[0]], sizeof(T));
  });
  return a;
}

// The local part of a 1-D array as bytes.
inline std::vector<unsigned char> local_bytes(KOV_array_t a) {
  std::vector<unsigned char> b;
  movers::for_each_local(desc(a), [&](const long *, unsigned char *p) {
    b.insert(b.end(), p, p + desc(a)->size);
  });
  return b;
}

inline Sparse_desc_p sparse(KOV_array_t A) { return static_cast<Sparse_desc_p>(A); }

inline std::vector<int32_t> ints(const int32_t *p, long n) { return std::vector<int32_t>(p, p + n); }
template <class T>
std::vector<T> vals(const void *p, long n) {
  return std::vector<T>(static_cast<const T *>(p), static_cast<const T *>(p) + n);
}

// Whether every process found ok.
inline bool everywhere(bool ok) {
  int all = ok ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all == 1;
}

// Rows per process of m rows in blocks of ceil(m / P), worked out
// directly.
inline std::vector<int32_t> rows_split(int m, int P) {
  const int nb = (m + P - 1) / P;
  std::vector<int32_t> r;
  for (int q = 0; q < P; ++q) r.push_back(std::max(0, std::min(nb, m - q * nb)));
  return r;
}

// Three arrays of a declaration, freed at the end of the scope.
struct Arrays {
  KOV_array_t index1 = nullptr, index2 = nullptr, values = nullptr;
  ~Arrays() {
    for (KOV_array_t *a : {&index1, &index2, &values})
      if (*a) KOV_free(a);
  }
};

}  // namespace sp
