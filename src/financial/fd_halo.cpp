// The pricer's data movement: local parts of its vectors, the gathers of a
// red-black set, and the one-value halo exchange of the three-point
// products.
//
// The halo schedule cannot deadlock: each exchange is an MPI_Sendrecv
// between neighbouring holders (a holder's last values go right while it
// receives from its left, then its first values go left while it receives
// from its right); the end processes talk to MPI_PROC_NULL, and processes
// holding nothing take no part.
#include "vrenk_fd_local.h"

#include <algorithm>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace kov::fin {

namespace {

constexpr int kTagRight = 1, kTagLeft = 2;
constexpr int kSiteLayout = 1;

int my_rank(MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  return rank;
}

int procs(MPI_Comm comm) {
  int p = 1;
  MPI_Comm_size(comm, &p);
  return p;
}

}  // namespace

LocalPart::LocalPart(KOV_array_t a) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  MPI_Comm comm = world();
  const Blocks b(d->extents[0], procs(comm), my_rank(comm));
  const int held = d->local_data_address ? d->subgrid_sizes[0] : 0;
  if (held != b.count) KOV_i_error_internal("fd_halo.cpp", kSiteLayout);
  data = static_cast<double *>(d->local_data_address);
  first = b.first;
  count = b.count;
}

void allgather_set(const double *local, int global, std::vector<double> &whole) {
  MPI_Comm comm = world();
  const int p = procs(comm);
  std::vector<int> counts(p), displs(p);
  for (int r = 0; r < p; ++r) {
    const Blocks b(global, p, r);
    counts[r] = b.count;
    displs[r] = b.first;
  }
  whole.resize(global);
  const int mine = counts[my_rank(comm)];
  MPI_Allgatherv(mine ? local : whole.data(), mine, MPI_DOUBLE, whole.data(), counts.data(), displs.data(),
                 MPI_DOUBLE, comm);
}

void interleave(const std::vector<double> &odd, const std::vector<double> &even, std::vector<double> &line) {
  line.resize(odd.size() + even.size());
  for (size_t j = 0; j < odd.size(); ++j) {
    line[2 * j] = odd[j];
    line[2 * j + 1] = even[j];
  }
}

void halo(const Blocks &b, int rank, const double *first, const double *last, int k, double *left,
          double *right) {
  if (b.count == 0) return;
  MPI_Comm comm = world();
  const int to_right = rank + 1 < b.holders ? rank + 1 : MPI_PROC_NULL;
  const int to_left = rank > 0 ? rank - 1 : MPI_PROC_NULL;
  MPI_Sendrecv(last, k, MPI_DOUBLE, to_right, kTagRight, left, k, MPI_DOUBLE, to_left, kTagRight, comm,
               MPI_STATUS_IGNORE);
  MPI_Sendrecv(first, k, MPI_DOUBLE, to_left, kTagLeft, right, k, MPI_DOUBLE, to_right, kTagLeft, comm,
               MPI_STATUS_IGNORE);
}

namespace {

// y_j = p x_(j-1) + q x_j + r x_(j+1) with the given values beyond the ends.
void product(const Stencil &st, const double *x, double *y, int len, double left, double right) {
  if (len == 0) return;
  if (len == 1) {
    y[0] = st.p * left + st.q * x[0] + st.r * right;
    return;
  }
  y[0] = st.p * left + st.q * x[0] + st.r * x[1];
  for (int j = 1; j < len - 1; ++j) y[j] = st.p * x[j - 1] + st.q * x[j] + st.r * x[j + 1];
  y[len - 1] = st.p * x[len - 2] + st.q * x[len - 1] + st.r * right;
}

}  // namespace

void tridiag2_mat_vec(const Stencil &st, const double *x, double *y, int len, int global) {
  MPI_Comm comm = world();
  const int rank = my_rank(comm);
  const Blocks b(global, procs(comm), rank);
  double left = 0, right = 0;
  if (len > 0) halo(b, rank, &x[0], &x[len - 1], 1, &left, &right);
  product(st, x, y, len, left, right);
}

void tridiag2_local(const Stencil &st, const double *x, double *y, int len) { product(st, x, y, len, 0, 0); }

}  // namespace kov::fin
