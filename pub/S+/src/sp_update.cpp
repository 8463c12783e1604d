// The trailing update of one step: this process's blocks in the block
// columns from a on lose the products of the step's L panel and U block
// row. The panel comes from this process's own blocks when its grid column
// holds it, else from the process of its grid row in the panel's grid
// column; the block row likewise down the process column. Modes 1 and 2
// receive (every process, even one with no target), mode 0 reuses what
// mode 1 received.
#include <vector>

#include "vrenk_splus.h"

namespace {

// One source block of the step: its block row (L) or column (U), pattern,
// stored rows or columns and values.
struct Source {
  int index;
  SP_pattern_t pattern;
  int stored;
  const double *values;
};

// The patterns received for the last panel and block row of each step
// parity (two steps may be in progress at once).
int received_cols_of[2] = {0, 0}, received_rows_of[2] = {0, 0};

void from_buffer(int count, const SP_pattern_t *patterns, const int *index, const double *values, int width,
                 std::vector<Source> *out) {
  const double *at = values;
  for (int b = 0; b < count; ++b) {
    if (!patterns[b]) continue;
    const int stored = SP_OrderOfInt(patterns[b]);
    out->push_back(Source{index[b], patterns[b], stored, at});
    at += static_cast<size_t>(stored) * width;
  }
}

// One block product of the step: sources, target and its pattern and
// stored rows (L) or columns (U).
struct Job {
  const Source *p, *u;
  double *target;
  size_t count;
  SP_pattern_t tpattern;
  int tstored, wI, wJ;
  bool lower;
};
std::vector<Job> step_jobs;

void prefetch(const Job &j) {
  const char *at = reinterpret_cast<const char *>(j.target);
  const size_t bytes = j.count * sizeof(double);
  for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(at + b, 1);
}

double *ensure(double **slot, size_t count) {
  if (!*slot) *slot = SP_MallocElem(count);
  return *slot;
}

// The products of one U source block (block column J) with every panel
// block, in panel order; each target is prefetched while the product
// before it runs, the targets lying far apart in memory. Targets are made
// (zeroed) when first reached.
void column_products(SP_SNmatrix *sn, int wl, const Source &u, const std::vector<Source> &L) {
  const int J = u.index;
  const int wJ = SP_SnodeWidth(sn, J), jJ = (J - 1) / SP_cp;
  std::vector<Job> &jobs = step_jobs;
  jobs.clear();
  for (const Source &p : L) {
    const int I = p.index, wI = SP_SnodeWidth(sn, I);
    if (I >= J) {
      const int t = SP_FindSorted(sn->l_brow, sn->l_colptr[jJ], sn->l_colptr[jJ + 1], I);
      if (t < 0) {
        sp_errno = -2;
        continue;
      }
      const size_t count = static_cast<size_t>(sn->l_nrows[t]) * wJ;
      jobs.push_back(
          Job{&p, &u, ensure(&sn->l_blocks[t], count), count, sn->l_pattern[t], sn->l_nrows[t], wI, wJ, true});
    } else {
      const int iI = (I - 1) / SP_rp;
      const int t = SP_FindSorted(sn->u_bcol, sn->u_rowptr[iI], sn->u_rowptr[iI + 1], J);
      if (t < 0) {
        sp_errno = -2;
        continue;
      }
      const size_t count = static_cast<size_t>(wI) * sn->u_ncols[t];
      jobs.push_back(
          Job{&p, &u, ensure(&sn->u_blocks[t], count), count, sn->u_pattern[t], sn->u_ncols[t], wI, wJ, false});
    }
  }
  if (!jobs.empty()) prefetch(jobs[0]);
  for (size_t q = 0; q < jobs.size(); ++q) {
    if (q + 1 < jobs.size()) prefetch(jobs[q + 1]);
    const Job &j = jobs[q];
    if (j.lower)
      SP_Sdgemmr(j.wI, j.wJ, wl, j.p->values, j.p->pattern, j.p->stored, j.u->values, j.u->pattern, j.u->stored,
                 j.target, j.tpattern, j.tstored);
    else
      SP_Sdgemmc(j.wI, j.wJ, wl, j.p->values, j.p->pattern, j.p->stored, j.u->values, j.u->pattern, j.u->stored,
                 j.target, j.tpattern, j.tstored);
  }
}

// The sources of the step, kept between calls so that their storage is
// reused.
std::vector<Source> step_L, step_U;

}  // namespace

void SP_UpdateWith(SP_SNmatrix *sn, int l, int a, int mode, SP_ReadyBlock ready) {
  const int wl = SP_SnodeWidth(sn, l);
  int &received_cols = received_cols_of[l & 1], &received_rows = received_rows_of[l & 1];
  SP_SelectStepBuffers(l);
  std::vector<Source> &L = step_L, &U = step_U;
  L.clear();
  U.clear();
  if ((l - 1) % SP_cp == SP_me_cno) {
    const int j = (l - 1) / SP_cp;
    for (int b = sn->l_colptr[j]; b < sn->l_colptr[j + 1]; ++b)
      if (sn->l_brow[b] != l && sn->l_blocks[b])
        L.push_back(Source{sn->l_brow[b], sn->l_pattern[b], sn->l_nrows[b], sn->l_blocks[b]});
  } else {
    if (mode != 0) received_cols = SP_get_col_MPI(sn, l);
    from_buffer(received_cols, SP_Cpatternbuf, SP_Cindexbuf, SP_Cbuffer, wl, &L);
  }
  const auto wanted = [&](int J) { return J >= a && (mode != 1 || J == a); };
  if ((l - 1) % SP_rp == SP_me_rno) {
    // The block row's own blocks, each made ready (when asked) just
    // before its products: a block dropped then has none.
    const int i = (l - 1) / SP_rp;
    const int end = sn->u_rowptr[i + 1];
    for (int b = sn->u_rowptr[i]; b < end; ++b) {
      if (!wanted(sn->u_bcol[b])) continue;
      if (ready) {
        ready(sn, l, b, 1);
        if (b + 1 < end && wanted(sn->u_bcol[b + 1])) ready(sn, l, b + 1, 0);
      }
      if (!sn->u_blocks[b]) continue;
      column_products(sn, wl, Source{sn->u_bcol[b], sn->u_pattern[b], sn->u_ncols[b], sn->u_blocks[b]}, L);
    }
    return;
  }
  if (mode != 0) received_rows = SP_get_row_MPI(sn, l);
  from_buffer(received_rows, SP_Rpatternbuf, SP_Rindexbuf, SP_Rbuffer, wl, &U);
  for (const Source &u : U)
    if (wanted(u.index)) column_products(sn, wl, u, L);
}

void _Update(SP_SNmatrix *sn, int l, int a, int mode) { SP_UpdateWith(sn, l, a, mode, nullptr); }
