// The sensitivities' differences on the pricer's result vectors (rank-1
// double arrays of one layout): the derivative along the asset mesh, and
// the quotient of a bumped re-pricing.
#include <mpi.h>

#include "vrenk_desc.h"
#include "vrenk_fd.h"
#include "vrenk_fd_local.h"

namespace kov::fin {

int deriv_1(KOV_array_t d, KOV_array_t v, KOV_array_t x) {
  LocalPart pd(d), pv(v), px(x);
  if (pv.count != px.count || pd.count != pv.count) return -1;
  MPI_Comm comm = world();
  int rank = 0, procs = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &procs);
  const int len = pv.count, global = static_cast<VRENK_descriptor_p>(v)->extents[0];
  const Blocks b(global, procs, rank);
  if (len == 0) return 0;
  const double *V = pv.data, *X = px.data;
  // Halo pairs (V, X) of the neighbours; a point of the whole vector's ends
  // takes a one-sided quotient instead.
  double first[2] = {V[0], X[0]}, last[2] = {V[len - 1], X[len - 1]}, left[2] = {0, 0}, right[2] = {0, 0};
  halo(b, rank, first, last, 2, left, right);
  const bool at_start = b.first == 0, at_end = b.first + len == global;
  auto v_at = [&](int j) { return j < 0 ? left[0] : j >= len ? right[0] : V[j]; };
  auto x_at = [&](int j) { return j < 0 ? left[1] : j >= len ? right[1] : X[j]; };
  for (int j = 0; j < len; ++j) {
    const int lo = (at_start && j == 0) ? j : j - 1;
    const int hi = (at_end && j == len - 1) ? j : j + 1;
    pd.data[j] = (v_at(hi) - v_at(lo)) / (x_at(hi) - x_at(lo));
  }
  return 0;
}

int deriv_2(KOV_array_t d, KOV_array_t v, double h) {
  LocalPart pd(d), pv(v);
  if (pd.count != pv.count) return -1;
  const double inv = 1 / h;
  for (int j = 0; j < pd.count; ++j) pd.data[j] = (pd.data[j] - pv.data[j]) * inv;
  return 0;
}

}  // namespace kov::fin
