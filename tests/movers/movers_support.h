// Index-valued data for the movers' tests: every element holds a value made
// from its global linear index (column-major over the global extents), so a
// moved element tells where it came from.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_desc.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"
#include "test_support.h"

namespace movers {

using kovtest::world_rank;
using kovtest::world_size;

inline VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// The element bits a global linear index stands for, by type: integer8
// values near 2^62 must survive bit-exact, complex parts are (n, -n).
inline std::vector<unsigned char> value_of(int type, long n) {
  std::vector<unsigned char> v;
  auto put = [&](auto x) {
    v.resize(sizeof x);
    std::memcpy(v.data(), &x, sizeof x);
  };
  switch (type) {
    case KOV_TYPE_INT4: put(static_cast<int32_t>(n)); break;
    case KOV_TYPE_INT8: put(static_cast<int64_t>((int64_t{1} << 62) + 3 * n + 1)); break;
    case KOV_TYPE_REAL4: put(static_cast<float>(n)); break;
    case KOV_TYPE_REAL8: put(static_cast<double>(n) + 0.25); break;
    case KOV_TYPE_CMPX8: put(std::complex<float>(n, -n)); break;
    default: put(std::complex<double>(n + 0.5, -n)); break;
  }
  return v;
}

inline const char *type_name(int type) {
  switch (type) {
    case KOV_TYPE_INT4: return "int";
    case KOV_TYPE_INT8: return "int8";
    case KOV_TYPE_REAL4: return "float";
    case KOV_TYPE_REAL8: return "double";
    case KOV_TYPE_CMPX8: return "complex";
    default: return "double_complex";
  }
}

// Global index along one axis of local index l on this process, written
// out from the block-cyclic definition (block start s, grid extent P).
inline long global_of(VRENK_descriptor_p d, int axis, long l) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  if (d->distrib == 0) return l;
  const int P = axis < g->rank ? g->grid_extents[axis] : 1;
  const int c = axis < g->rank ? g->grid_coor[axis] : 0;
  const int s = P > 1 ? d->block_start[axis] : 0;
  const int nb = d->block_sizes[axis];
  return nb * (static_cast<long>(P) * (l / nb) + (P + c - s) % P) + l % nb;
}

// Visits every local element: its global coordinates and its address.
inline void for_each_local(VRENK_descriptor_p d,
                           const std::function<void(const long *, unsigned char *)> &f) {
  const int r = d->rank;
  long count = 1;
  std::vector<long> stride(r);
  const bool column = d->major == VRENK_MAJOR_COLUMN;
  for (int k = 0; k < r; ++k) count *= d->subgrid_sizes[k];
  if (count == 0 || !d->local_data_address) return;
  // Storage strides of the local box in the array's order.
  long s = 1;
  for (int k = 0; k < r; ++k) {
    const int axis = column ? k : r - 1 - k;
    stride[axis] = s;
    s *= d->subgrid_sizes[axis];
  }
  std::vector<long> l(r, 0), g(r);
  auto *base = static_cast<unsigned char *>(d->local_data_address);
  for (long e = 0; e < count; ++e) {
    long off = 0, rest = e;
    for (int k = 0; k < r; ++k) {
      l[k] = rest % d->subgrid_sizes[k];
      rest /= d->subgrid_sizes[k];
      g[k] = global_of(d, k, l[k]);
      off += l[k] * stride[k];
    }
    f(g.data(), base + off * d->size);
  }
}

inline long linear(const long *g, const int *extents, int r) {
  long n = 0;
  for (int k = r - 1; k >= 0; --k) n = n * extents[k] + g[k];
  return n;
}

// shift offsets every index, for a second data set of the same layout.
inline void fill_index(KOV_array_t a, long shift = 0) {
  VRENK_descriptor_p d = desc(a);
  for_each_local(d, [&](const long *g, unsigned char *p) {
    auto v = value_of(d->type, linear(g, d->extents, d->rank) + shift);
    std::memcpy(p, v.data(), v.size());
  });
}

inline void fill_sentinel(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  for_each_local(d, [&](const long *, unsigned char *p) { std::memset(p, 0xA5, d->size); });
}

// Bytes of a's local elements that no longer hold the sentinel, summed
// over every process.
inline long sentinel_changes(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  long changed = 0;
  for_each_local(d, [&](const long *, unsigned char *p) {
    for (int i = 0; i < d->size; ++i) changed += p[i] != 0xA5;
  });
  long total = 0;
  MPI_Allreduce(&changed, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return total;
}

// Counts local elements of b that do not hold the element of a they must
// have come from: b's element at destination coordinates y is a's element
// at x with y[perm[i]] = x[i] (a filled with fill_index(a, shift)).
inline long mismatches(KOV_array_t b, const int *a_extents, const int *perm = nullptr,
                       long shift = 0) {
  VRENK_descriptor_p d = desc(b);
  long bad = 0;
  std::vector<long> x(d->rank);
  for_each_local(d, [&](const long *y, unsigned char *p) {
    for (int i = 0; i < d->rank; ++i) x[i] = y[perm ? perm[i] : i];
    auto v = value_of(d->type, linear(x.data(), a_extents, d->rank) + shift);
    if (std::memcmp(p, v.data(), v.size()) != 0) ++bad;
  });
  return bad;
}

// Mismatches summed over every process, so that every rank fails alike.
inline long all_mismatches(long local) {
  long total = 0;
  MPI_Allreduce(&local, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return total;
}

// One library run per test, so that every test starts without grids.
class Session : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { EXPECT_EQ(KOV_exit(), 0); }
};

// A grid of the given shape over the listed processes (empty: 0, 1, ...).
inline KOV_pgrid_t make_grid(std::vector<int> shape, std::vector<int> procs = {},
                             int major = VRENK_MAJOR_COLUMN) {
  KOV_pgrid_t g = nullptr;
  EXPECT_EQ(KOV_set_process_grid(&g, static_cast<int>(shape.size()), major, shape.data(),
                                 static_cast<int>(procs.size()), procs.empty() ? nullptr : procs.data()),
            0);
  return g;
}

inline KOV_array_t make_array(KOV_pgrid_t grid, std::vector<int> extents, int type,
                              std::vector<int> blocks, std::vector<int> starts = {},
                              std::vector<int> local = {}) {
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare_detailed(&a, nullptr, static_cast<int>(extents.size()), extents.data(),
                                 static_cast<KOV_data_type>(type), blocks.empty() ? nullptr : blocks.data(),
                                 starts.empty() ? nullptr : starts.data(),
                                 local.empty() ? nullptr : local.data(), grid, KOV_USE_MALLOC),
            0);
  return a;
}

// One side of a copy. A grid extent of 0 stands for the world size, a
// process list of {-1} for the processes in reverse order; owner >= 0 makes
// a single-process array held by that process (-2: the last process).
struct Side {
  std::vector<int> shape;
  std::vector<int> procs;
  int major = VRENK_MAJOR_COLUMN;
  std::vector<int> blocks;
  std::vector<int> starts;
  int owner = -1;
  Side(std::vector<int> shape_, std::vector<int> procs_ = {}, int major_ = VRENK_MAJOR_COLUMN,
       std::vector<int> blocks_ = {}, std::vector<int> starts_ = {}, int owner_ = -1)
      : shape(std::move(shape_)), procs(std::move(procs_)), major(major_),
        blocks(std::move(blocks_)), starts(std::move(starts_)), owner(owner_) {}
};

inline std::vector<int> resolve_shape(std::vector<int> s) {
  for (int &e : s)
    if (e == 0) e = world_size();
  return s;
}

inline std::vector<int> resolve_procs(const Side &s) {
  if (s.procs.size() == 1 && s.procs[0] == -1) {
    std::vector<int> p(world_size());
    for (int i = 0; i < world_size(); ++i) p[i] = world_size() - 1 - i;
    return p;
  }
  return s.procs;
}

// Declares one side; the grid it was made on is released by the caller.
inline KOV_array_t make_side(const Side &s, const std::vector<int> &extents, int type, KOV_pgrid_t *grid) {
  *grid = nullptr;
  if (s.owner != -1) {
    KOV_array_t a = nullptr;
    std::vector<int> ext = extents;
    const int owner = s.owner == -2 ? world_size() - 1 : s.owner;
    EXPECT_EQ(VRENK_declare_local(&a, static_cast<int>(ext.size()), ext.data(), type, owner), 0);
    return a;
  }
  *grid = make_grid(resolve_shape(s.shape), resolve_procs(s), s.major);
  std::vector<int> starts = s.starts;
  for (int &v : starts)
    if (v < 0) v = world_size() - 1;
  return make_array(*grid, extents, type, s.blocks, starts);
}

// Frees one side made by make_side and the grid it was made on, if any.
inline void free_side(KOV_array_t *a, KOV_pgrid_t *grid) {
  EXPECT_EQ(KOV_free(a), 0);
  if (*grid) {
    EXPECT_EQ(KOV_free_process_grid(grid), 0);
  }
}

// Extents of the destination when source axis i goes to axis perm[i].
inline std::vector<int> dest_extents(const std::vector<int> &extents, const std::vector<int> &perm) {
  if (perm.empty()) return extents;
  std::vector<int> out(extents.size());
  for (size_t i = 0; i < extents.size(); ++i) out[perm[i]] = extents[i];
  return out;
}

// Local bytes of an array, for comparing two arrays of one layout.
inline std::vector<unsigned char> local_bytes(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  long n = d->size;
  for (int k = 0; k < d->rank; ++k) n *= d->subgrid_sizes[k];
  if (!d->local_data_address) return {};
  auto *p = static_cast<unsigned char *>(d->local_data_address);
  return {p, p + n};
}

}  // namespace movers
