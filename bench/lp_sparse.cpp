// The linear-programming solver's formation of A D Aᵀ on a generated
// banded matrix (m rows, n = 4m columns of about 4 entries each within a
// band of width 50) against a serial sorted-merge product of the same
// matrices on process 0, validating the values first.
//
// usage: lp_sparse [m=10000] [reps=3]
#include <mpi.h>
#include <kov/kov-c.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "lp_normal_equations.h"
#include "vrenk_handles.h"

namespace {

// Declares a one-dimensional array of v.size() elements and fills it on process 0 only; elsewhere
// the storage is left unwritten. The copy goes through a raw T pointer, so T must match the
// element type named by type. The caller releases the result with KOV_free.
template <class T>
KOV_array_t whole_line(const std::vector<T> &v, int type, int me) {
  int n = static_cast<int>(v.size());
  KOV_array_t a = nullptr;
  KOV_boolean_t local[1] = {1};
  KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), local, KOV_USE_MALLOC);
  if (me == 0) std::copy(v.begin(), v.end(), static_cast<T *>(static_cast<VRENK_descriptor_p>(a)->local_data_address));
  return a;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  KOV_init();
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  const int m = argc > 1 ? std::atoi(argv[1]) : 10000, n = 4 * m, reps = argc > 2 ? std::atoi(argv[2]) : 3;
  // The fixed seed makes every process generate the same matrix and the same D.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> val(0.5, 1.5);
  std::vector<int> rows, cols;
  std::vector<double> values;
  for (int j = 0; j < n; ++j) {
    // The widening to long matters: at m = 30000 the product j * m reaches about 3.6e9, beyond
    // int. With n = 4m the centre is j / 4.
    const int centre = static_cast<int>(static_cast<long>(j) * m / n);
    std::map<int, double> col;
    // Offsets run from -25 to 24 and are clamped to the matrix. A row drawn twice overwrites its
    // entry, so a column holds one to four entries, in ascending row order.
    for (int k = 0; k < 4; ++k) col[std::clamp(centre + static_cast<int>(gen() % 50) - 25, 0, m - 1)] = val(gen);
    for (auto [i, v] : col) {
      rows.push_back(i);
      cols.push_back(j);
      values.push_back(v);
    }
  }
  KOV_array_t r = whole_line(rows, KOV_TYPE_INT4, me), c = whole_line(cols, KOV_TYPE_INT4, me),
              v = whole_line(values, KOV_TYPE_REAL8, me), A = nullptr;
  KOV_declare_sparse(&A, KOV_SPARSE_COO, m, n, r, c, v);
  void *rec = nullptr;
  KOV_i_translate_desc(A, &rec);
  std::vector<double> D(n);
  for (double &d : D) d = val(gen);
  kov_sparse_direct_binding binding{};
  kov::lp::lp_solver_state *s = nullptr;
  kov::lp::make_solver_state(rec, binding, &s);
  int nnz = 0, changed = 0;
  double t_kov = 1e300;
  for (int k = 0; k < reps; ++k) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    kov::lp::form_adat1(rec, D.data(), 0, &nnz, s, &changed);
    t_kov = std::min(t_kov, MPI_Wtime() - t0);
  }
  int ok = 1;
  if (me == 0) {
    // The peer: every pattern entry by a sorted merge of the two rows.
    double t_peer = 1e300;
    std::vector<double> peer;
    for (int k = 0; k < reps; ++k) {
      const double t0 = MPI_Wtime();
      // Keeps the capacity, so later repetitions do not pay for growing the vector.
      peer.clear();
      for (int i = 0; i < m; ++i)
        for (int t = s->pattern_row_start[i]; t < s->pattern_row_start[i + 1]; ++t) {
          const int j = s->pattern_cols[t];
          double sum = 0;
          int a = s->a_row_start[i], b = s->a_row_start[j];
          // Needs ascending columns within each row. For columns {3, 7} and {5, 7}, a steps past
          // 3, b past 5, and the match at 7 adds one term.
          while (a < s->a_row_start[i + 1] && b < s->a_row_start[j + 1]) {
            if (s->a_cols[a] < s->a_cols[b]) {
              ++a;
            } else if (s->a_cols[b] < s->a_cols[a]) {
              ++b;
            } else {
              sum += s->a_values[a] * D[s->a_cols[a]] * s->a_values[b];
              ++a;
              ++b;
            }
          }
          // All factors are positive, so a zero sum means that the rows share no column.
          if (sum != 0.0) peer.push_back(sum);
        }
      t_peer = std::min(t_peer, MPI_Wtime() - t0);
    }
    // Exact comparison without tolerance: the entry count, order and rounding must all agree.
    ok = peer == s->adat_values;
    if (ok)
      std::printf("A D A' formation, m=%d n=%d nnz=%d: kov %.4f s, serial merge %.4f s, t_kov/t_peer %.2f\n", m, n,
                  nnz, t_kov, t_peer, t_kov / t_peer);
    else
      std::printf("A D A' values differ from the serial product\n");
  }
  // Only process 0 compared, and every process needs the verdict for its exit code.
  MPI_Bcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD);
  kov::lp::free_solver_state(&s);
  KOV_free_sparse(&A);
  for (KOV_array_t *a : {&r, &c, &v}) KOV_free(a);
  KOV_exit();
  MPI_Finalize();
  return ok ? 0 : 1;
}
