// A D Aᵀ for the linear-programming solver: the pattern of A Aᵀ built once
// per call, the values of each step computed in row blocks by every
// process and gathered to process 0, and the solve through the bound
// direct back end.
//
// Every process must run the same back-end phase. Process 0 alone sees a
// pattern change that keeps the entry count, so the count and the changed
// flag are broadcast together and every process derives the phase from
// them.
#include "lp_normal_equations.h"

#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "lp_world.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_local_sort.h"
#include "vrenk_spsolve.h"

namespace kov::lp {


// Two passes in the style of a sparse transpose: first the rows using each column are listed, then
// row j collects the users of each of its columns. With rows {0,1}, {1}, {2} the users are [0],
// [0,1], [2], and the result is rows [0,1], [0,1], [2] with row pointers 0, 2, 4, 5 and count 5. A
// row of A without entries gets an empty pattern row.
int struct_ata(int n, int m, int nnz, const int *row_start, const int *cols, int *count,
               std::vector<int> *pattern_row_start, std::vector<int> *pattern_cols) {
  // The rows that use each column (the transpose of the pattern).
  std::vector<int> col_start(static_cast<std::size_t>(n) + 1, 0);
  // Counts go one slot up, so that the running sum below turns col_start[j] into the start of
  // column j's users.
  for (int k = 0; k < nnz; ++k) ++col_start[cols[k] + 1];
  for (int j = 0; j < n; ++j) col_start[j + 1] += col_start[j];
  std::vector<int> users(static_cast<std::size_t>(nnz));
  // A moving copy of the starts; col_start itself must stay intact for the lookups of the second
  // pass.
  std::vector<int> fill(col_start.begin(), col_start.end() - 1);
  for (int i = 0; i < m; ++i)
    for (int k = row_start[i]; k < row_start[i + 1]; ++k) users[fill[cols[k]]++] = i;
  // marker[i] holds the last row j that listed i. Since j only grows, a stale mark cannot equal
  // the current j and no reset between rows is needed; -1 keeps row 0 from looking already marked.
  std::vector<int> marker(static_cast<std::size_t>(m), -1);
  std::vector<int> list;
  list.reserve(2 * static_cast<std::size_t>(nnz));
  pattern_row_start->assign(static_cast<std::size_t>(m) + 1, 0);
  for (int j = 0; j < m; ++j) {
    for (int k = row_start[j]; k < row_start[j + 1]; ++k)
      for (int t = col_start[cols[k]]; t < col_start[cols[k] + 1]; ++t) {
        const int i = users[t];
        if (marker[i] == j) continue;
        marker[i] = j;
        list.push_back(i);
      }
    (*pattern_row_start)[j + 1] = static_cast<int>(list.size());
  }
  *count = static_cast<int>(list.size());
  pattern_cols->assign(list.begin(), list.end());
  return 0;
}

// A merge of two index lists that must ascend without repeats, otherwise matches are missed.
// Indices {0,2,5} with values {1,2,3} against {2,3,5} with {4,1,2}, with d[2] = 0.5 and d[5] = 1,
// meet at 2 and 5 and give 2·0.5·4 + 3·1·2 = 10. An empty list gives 0.
double sparse_inner_prod(int len1, const int *idx1, const double *v1, int len2, const int *idx2,
                         const double *v2, const double *d) {
  double sum = 0.0;
  int a = 0, b = 0;
  while (a < len1 && b < len2) {
    if (idx1[a] < idx2[b]) {
      ++a;
    } else if (idx2[b] < idx1[a]) {
      ++b;
    } else {
      sum += v1[a] * d[idx1[a]] * v2[b];
      ++a;
      ++b;
    }
  }
  return sum;
}

namespace {

// Process 0's compressed rows of the gathered triples, duplicates summed.
void rows_of_triples(lp_solver_state *s, int nnz, const double *v, const int *r, const int *c) {
  // A counting sort by row: counts, then starts, then each triple dropped into its row's slice, so
  // the triples may arrive in any order.
  std::vector<int> start(static_cast<std::size_t>(s->m) + 1, 0);
  for (int k = 0; k < nnz; ++k) ++start[r[k] + 1];
  for (int i = 0; i < s->m; ++i) start[i + 1] += start[i];
  std::vector<std::pair<int, double>> entries(static_cast<std::size_t>(nnz));
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int k = 0; k < nnz; ++k) entries[fill[r[k]]++] = {c[k], v[k]};
  s->a_row_start.assign(static_cast<std::size_t>(s->m) + 1, 0);
  s->a_cols.clear();
  s->a_values.clear();
  for (int i = 0; i < s->m; ++i) {
    auto first = entries.begin() + start[i], last = entries.begin() + start[i + 1];
    // Sorting by column puts duplicates side by side for the summing below and gives the ascending
    // order that sparse_inner_prod relies on.
    std::sort(first, last, [](const auto &x, const auto &y) { return x.first < y.first; });
    for (auto e = first; e != last; ++e) {
      // The size test asks whether this row has stored an entry yet. Without it, a row beginning
      // with column 4 after a row ending with column 4 would be added into the earlier row.
      if (!s->a_cols.empty() && static_cast<int>(s->a_cols.size()) > s->a_row_start[i] &&
          s->a_cols.back() == e->first) {
        s->a_values.back() += e->second;
        continue;
      }
      s->a_cols.push_back(e->first);
      s->a_values.push_back(e->second);
    }
    s->a_row_start[i + 1] = static_cast<int>(s->a_cols.size());
  }
}

template <class T>
void spread(std::vector<T> *v, MPI_Datatype type) {
  int size = static_cast<int>(v->size());
  // The length goes first because the other processes do not know it and must resize before they
  // receive the data.
  MPI_Bcast(&size, 1, MPI_INT, 0, world());
  v->resize(static_cast<std::size_t>(size));
  if (size) MPI_Bcast(v->data(), size, type, 0, world());
}

// A gathered to process 0 and its compressed rows and the pattern of
// A Aᵀ spread to every process.
void build_pattern(void *A, lp_solver_state *s) {
  int nnz = 0;
  double *v = nullptr;
  int *r = nullptr, *c = nullptr;
  gb_sparse_to_local(A, &s->m, &s->n, &nnz, &v, &r, &c, 1, 0);
  int count = 0;
  if (rank() == 0) {
    rows_of_triples(s, nnz, v, r, c);
    // The count passed is that of the merged entries, which is below nnz when the triples held
    // duplicates.
    struct_ata(s->n, s->m, static_cast<int>(s->a_cols.size()), s->a_row_start.data(), s->a_cols.data(), &count,
               &s->pattern_row_start, &s->pattern_cols);
    // The sort orders keys[1..len] (positions from 1): each row goes
    // through a buffer with an unused first slot.
    std::vector<int> buffer;
    for (int i = 0; i < s->m; ++i) {
      int *row = s->pattern_cols.data() + s->pattern_row_start[i];
      const int len = s->pattern_row_start[i + 1] - s->pattern_row_start[i];
      buffer.assign(row, row + len);
      buffer.insert(buffer.begin(), 0);
      quicksort_i(len, buffer.data());
      std::copy(buffer.begin() + 1, buffer.end(), row);
    }
  }
  std::free(v);
  std::free(r);
  std::free(c);
  spread(&s->a_values, MPI_DOUBLE);
  spread(&s->a_row_start, MPI_INT);
  spread(&s->a_cols, MPI_INT);
  spread(&s->pattern_row_start, MPI_INT);
  spread(&s->pattern_cols, MPI_INT);
  if (s->pattern_row_start.back() != static_cast<int>(s->pattern_cols.size()))
    KOV_i_error_internal("form_adat1", 239);
}

}  // namespace

int form_adat1(void *A, const double *D, int first, int *nnz, lp_solver_state *s, int *changed) {
  if (first == 1) build_pattern(A, s);
  const int me = rank();
  int procs = 1;
  MPI_Comm_size(world(), &procs);
  std::vector<double> d(static_cast<std::size_t>(s->n));
  if (me == 0) std::copy(D, D + s->n, d.begin());
  if (s->n) MPI_Bcast(d.data(), s->n, MPI_DOUBLE, 0, world());
  // Blocks of the rounded-up quotient, cut off at m: 5 rows on 4 processes give q = 2 and the
  // ranges 0-2, 2-4, 4-5 and an empty 5-5. Ascending ranks therefore own ascending rows, which the
  // gathering below depends on.
  const int q = (s->m + procs - 1) / procs;
  const int lo = std::min(s->m, me * q), hi = std::min(s->m, (me + 1) * q);
  std::vector<int> row_count(static_cast<std::size_t>(s->m) + 1, 0);
  std::vector<double> values;
  std::vector<int> cols;
  // Merely a size guess to limit regrowth; the vectors still grow if a block holds more entries.
  values.reserve(static_cast<std::size_t>(s->pattern_cols.size() * 1.3 / procs) + 4);
  cols.reserve(values.capacity());
  const int *rs = s->a_row_start.data(), *ac = s->a_cols.data();
  const double *av = s->a_values.data();
  for (int i = lo; i < hi; ++i)
    for (int t = s->pattern_row_start[i]; t < s->pattern_row_start[i + 1]; ++t) {
      const int j = s->pattern_cols[t];
      const double value = sparse_inner_prod(rs[i + 1] - rs[i], ac + rs[i], av + rs[i], rs[j + 1] - rs[j],
                                             ac + rs[j], av + rs[j], d.data());
      // An entry can vanish through zeros in D or through cancellation, so the stored pattern can
      // differ from step to step although the pattern of A Aᵀ stays fixed. The skip comes before
      // the row count, keeping counts and values in step.
      if (value == 0.0) continue;
      values.push_back(value);
      cols.push_back(j);
      ++row_count[i + 1];
    }
  int mine = static_cast<int>(values.size());
  std::vector<int> counts(me == 0 ? procs : 0), displs(me == 0 ? procs : 0);
  MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, world());
  int total = 0;
  if (me == 0)
    for (int p = 0; p < procs; ++p) {
      displs[p] = total;
      total += counts[p];
    }
  std::vector<double> all_values(me == 0 ? total : 0);
  std::vector<int> all_cols(me == 0 ? total : 0), all_counts(me == 0 ? s->m + 1 : 0);
  // Pieces are laid end to end in rank order, which is also row order, so no reordering is needed
  // on process 0.
  MPI_Gatherv(values.data(), mine, MPI_DOUBLE, all_values.data(), counts.data(), displs.data(), MPI_DOUBLE, 0,
              world());
  MPI_Gatherv(cols.data(), mine, MPI_INT, all_cols.data(), counts.data(), displs.data(), MPI_INT, 0, world());
  // Each row is counted by its one owner and is zero elsewhere, so the sum simply merges the
  // counts; the running sum below makes them row pointers.
  MPI_Reduce(row_count.data(), all_counts.data(), s->m + 1, MPI_INT, MPI_SUM, 0, world());
  *changed = 0;
  if (me == 0) {
    for (int i = 0; i < s->m; ++i) all_counts[i + 1] += all_counts[i];
    *nnz = all_counts[s->m];
    *changed = all_counts != s->adat_row_start || all_cols != s->adat_cols;
    // The comparison above must come before these moves, which replace the previous pattern. On
    // the first forming that pattern is empty, so changed is 1.
    s->adat_row_start = std::move(all_counts);
    s->adat_cols = std::move(all_cols);
    s->adat_values = std::move(all_values);
  }
  return 0;
}

namespace {

// r on process 0 through the bound back end, as a double vector that
// process 0 holds whole.
int factor_and_solve(lp_solver_state *s, double *r) {
  // The right-hand side array also receives the solution, which is copied back over r whatever the
  // back end returns; callers must look at the result before using r.
  KOV_array_t rhs = nullptr;
  int extent = s->m, local = 1;
  if (int rc = VRENK_declare(&rhs, 1, &extent, KOV_TYPE_REAL8, &local)) return rc;
  auto *d = static_cast<VRENK_descriptor_p>(rhs);
  if (rank() == 0) std::copy(r, r + s->m, static_cast<double *>(d->local_data_address));
  int option = 1;
  int rc = kov_i_factor_sp_bound(&s->binding, s->adat_values.data(), s->adat_cols.data(),
                                 s->adat_row_start.data(), s->m, s->nnz, &s->setup, s->factor, s->new_structure,
                                 rhs, &option);
  if (rank() == 0) {
    const double *x = static_cast<const double *>(d->local_data_address);
    std::copy(x, x + s->m, r);
  }
  VRENK_free(&rhs);
  return rc;
}

}  // namespace

int make_solver_state(void *A, const kov_sparse_direct_binding &binding, lp_solver_state **state) {
  *state = new lp_solver_state;
  (*state)->binding = binding;
  // Collective, so every process has to reach the first solve together.
  build_pattern(A, *state);
  return 0;
}

int direct_solveADAt(void *A, const double *D, double *r, int reuse, lp_solver_state **state,
                     const kov_sparse_direct_binding &binding) {
  if (!*state) make_solver_state(A, binding, state);
  lp_solver_state *s = *state;
  const bool first = !s->formed;
  // Reuse is honoured once a matrix has been formed; then D is not read and the factors of the
  // last forming serve a new right-hand side. A first call forms and factors even with reuse 1.
  if (!first && reuse == 1) {
    s->factor = 0;
  } else {
    s->factor = 1;
    s->new_structure = first ? 1 : 0;
    int nnz = 0, changed = 0;
    // Passes first = 0 because make_solver_state has already built the pattern.
    form_adat1(A, D, 0, &nnz, s, &changed);
    s->formed = true;
    int agreed[2] = {nnz, changed};
    MPI_Bcast(agreed, 2, MPI_INT, 0, world());
    // s->nnz still holds the previous count here, equal on all processes, so it must be replaced
    // after this test.
    if (agreed[0] != s->nnz || agreed[1]) s->new_structure = 1;
    s->nnz = agreed[0];
  }
  return factor_and_solve(s, r);
}

// Applies the product in three sweeps, Aᵀv, scaling by D, then A, without using the formed matrix
// or its factors. y is written in the last sweep, after v has been read.
void sparse_mult_ADAt(const lp_solver_state &s, const double *D, const double *v, double *y) {
  std::vector<double> t(static_cast<std::size_t>(s.n), 0.0);
  for (int i = 0; i < s.m; ++i)
    for (int k = s.a_row_start[i]; k < s.a_row_start[i + 1]; ++k) t[s.a_cols[k]] += s.a_values[k] * v[i];
  for (int j = 0; j < s.n; ++j) t[j] *= D[j];
  for (int i = 0; i < s.m; ++i) {
    double sum = 0.0;
    for (int k = s.a_row_start[i]; k < s.a_row_start[i + 1]; ++k) sum += s.a_values[k] * t[s.a_cols[k]];
    y[i] = sum;
  }
}

int free_solver_state(lp_solver_state **state) {
  if (!*state) return 0;
  // The back end's data is released through the state's own binding, so this must precede the
  // delete.
  if ((*state)->setup) kov_i_lu_sp_free_bound(&(*state)->binding, &(*state)->setup);
  delete *state;
  *state = nullptr;
  return 0;
}

}  // namespace kov::lp
