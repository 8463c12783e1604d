// The section movers of printing and the array files.
//
// Every process walks the whole section in walk order (axis 0 fastest) over
// per-axis tables of owning grid position and local offset, so the owner of
// each element and its place in the owner's storage cost two additions. The
// elements travel in one MPI_Gatherv (or MPI_Scatterv) of per-owner runs,
// each run in walk order; the I/O process interleaves (or splits) the runs
// by walking the section once more with one cursor per owner. Both calls
// are collective over the whole communicator, so no ordering of messages
// between pairs of processes can deadlock or be confused.
#include "io_section.h"

#include <cstring>

#include "vrenk_index.h"
#include "vrenk_proc_grid.h"

namespace kov::io {

int check_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st) {
  for (int k = 0; k < d->rank; ++k) {
    const int n = d->extents[k];
    if (lb[k] < 0 || lb[k] >= n || ub[k] < 0 || ub[k] >= n || st[k] < 1 || lb[k] > ub[k])
      return KOV_ERR_ARG_RANGE_INV;
  }
  return 0;
}

long section_count(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st) {
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= (ub[k] - lb[k]) / st[k] + 1;
  return n;
}

namespace {

// Per-axis tables of one section: for the j-th index along axis k the
// contribution to the owner's linear grid position and to the element's
// local offset (in elements).
struct Walk {
  int rank = 0;
  std::vector<std::vector<long>> owner, local;
  std::vector<int> table;  // world rank of each linear grid position
  int home = -1;           // the single owner of an array held whole

  Walk(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st) : rank(d->rank) {
    owner.resize(rank);
    local.resize(rank);
    VRENK_procgrid_desc_p g = d->procgrid_descriptor;
    const bool whole = d->distrib == 0 || !g;
    if (whole) home = d->home;
    // Local storage strides in the array's majorness.
    std::vector<long> ls(rank), gs(rank);
    long s = 1;
    for (int i = 0; i < rank; ++i) {
      const int k = d->major == VRENK_MAJOR_COLUMN ? i : rank - 1 - i;
      ls[k] = s;
      s *= d->subgrid_sizes[k] > 0 ? d->subgrid_sizes[k] : 1;
    }
    long positions = 1;
    if (!whole) {
      for (int i = 0; i < rank; ++i) {
        const int k = g->major == VRENK_MAJOR_COLUMN ? i : rank - 1 - i;
        gs[k] = positions;
        positions *= g->grid_extents[k];
      }
      const int32_t *t = VRENK_desc_pgrid_proc_table_ptr(d);
      table.resize(positions);
      for (long p = 0; p < positions; ++p) table[p] = t ? t[p] : static_cast<int>(p);
    }
    for (int k = 0; k < rank; ++k) {
      // Axis 0 goes straight into runs (make_runs); the others keep tables.
      if (k == 0) {
        owner[0].clear();
        local[0].clear();
      }
      for (int i = lb[k]; i <= ub[k]; i += st[k]) {
        if (k == 0) {
          long o = 0, l = i * ls[0];
          if (!whole) {
            const int P = g->grid_extents[0], nb = d->block_sizes[0];
            o = ((i / nb + d->block_start[0]) % P) * gs[0];
            l = (static_cast<long>(nb) * ((i / nb) / P) + i % nb) * ls[0];
          }
          add0(o, l, ls[0]);
          continue;
        }
        if (whole) {
          owner[k].push_back(0);
          local[k].push_back(i * ls[k]);
        } else {
          const int P = g->grid_extents[k], nb = d->block_sizes[k];
          const int c = (i / nb + d->block_start[k]) % P;
          owner[k].push_back(c * gs[k]);
          local[k].push_back((static_cast<long>(nb) * ((i / nb) / P) + i % nb) * ls[k]);
        }
      }
    }
    step0 = rank > 0 ? ls[0] : 1;
  }

  // Runs along axis 0: consecutive section elements of one owner whose
  // local offsets step by the storage stride of axis 0.
  struct Run {
    long first, length, owner, local;
  };
  std::vector<Run> runs0;
  long step0 = 1;

  long n0 = 0;  // section elements along axis 0

  void add0(long o, long l, long ls0) {
    if (!runs0.empty()) {
      Run &r = runs0.back();
      if (r.owner == o && l == r.local + r.length * ls0) {
        ++r.length;
        ++n0;
        return;
      }
    }
    runs0.push_back({n0++, 1, o, l});
  }

  // Calls f(owner world rank, local offset of the first element, length)
  // for every run in walk order while f returns true; the run's elements
  // lie step0 apart in the owner's storage.
  template <class F>
  void run(F f) const {
    if (rank == 0) {
      f(home >= 0 ? home : table[0], 0L, 1L);
      return;
    }
    if (runs0.empty()) return;
    for (int k = 1; k < rank; ++k)
      if (owner[k].empty()) return;
    std::vector<int> j(rank, 0);
    for (;;) {
      long ob = 0, lbase = 0;
      for (int k = 1; k < rank; ++k) {
        ob += owner[k][j[k]];
        lbase += local[k][j[k]];
      }
      for (const Run &r : runs0) {
        const int who = home >= 0 ? home : table[ob + r.owner];
        if (!f(who, lbase + r.local, r.length)) return;
      }
      int k = 1;
      for (; k < rank; ++k) {
        if (++j[k] < static_cast<int>(owner[k].size())) break;
        j[k] = 0;
      }
      if (k >= rank) return;
    }
  }
};

// One element of the array's size, so that counts are element counts.
struct ElemType {
  MPI_Datatype t;
  explicit ElemType(int size) {
    MPI_Type_contiguous(size, MPI_BYTE, &t);
    MPI_Type_commit(&t);
  }
  ~ElemType() { MPI_Type_free(&t); }
};

}  // namespace

// Copies len elements lying step apart (in elements) into a packed run.
void pack(unsigned char *to, const unsigned char *from, long len, long step, size_t es) {
  if (step == 1) {
    std::memcpy(to, from, len * es);
    return;
  }
  for (long i = 0; i < len; ++i) std::memcpy(to + i * es, from + i * step * es, es);
}

void unpack(unsigned char *to, const unsigned char *from, long len, long step, size_t es) {
  if (step == 1) {
    std::memcpy(to, from, len * es);
    return;
  }
  for (long i = 0; i < len; ++i) std::memcpy(to + i * step * es, from + i * es, es);
}

// The I/O process's displacements of the owners' runs, in owner order;
// returns the element total.
static long displacements(const std::vector<int> &counts, std::vector<int> &displs) {
  displs.resize(counts.size());
  long total = 0;
  for (size_t p = 0; p < counts.size(); ++p) {
    displs[p] = static_cast<int>(total);
    total += counts[p];
  }
  return total;
}

void gather_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st, int root,
                    MPI_Comm comm, std::vector<unsigned char> &out) {
  int me = 0, np = 1;
  MPI_Comm_rank(comm, &me);
  MPI_Comm_size(comm, &np);
  const size_t es = static_cast<size_t>(d->size);
  const auto *data = static_cast<const unsigned char *>(d->local_data_address);
  Walk w(d, lb, ub, st);
  long own = 0;
  std::vector<int> counts(me == root ? np : 0, 0);
  // Owners met in rank order leave the gathered runs in walk order.
  bool ordered = true;
  int last = 0;
  w.run([&](int who, long, long len) {
    if (who == me) own += len;
    if (me == root) {
      counts[who] += static_cast<int>(len);
      ordered = ordered && who >= last;
      last = who;
    }
    return true;
  });
  std::vector<unsigned char> mine(own * es);
  long c = 0;
  w.run([&](int who, long off, long len) {
    if (who == me) {
      pack(mine.data() + c * es, data + off * es, len, w.step0, es);
      c += len;
    }
    return true;
  });
  ElemType et(d->size);
  std::vector<int> displs;
  std::vector<unsigned char> runs;
  if (me == root) {
    runs.resize(displacements(counts, displs) * es);
  }
  MPI_Gatherv(mine.data(), static_cast<int>(own), et.t, runs.data(), counts.data(),
              displs.data(), et.t, root, comm);
  if (me != root) return;
  if (ordered) {
    out.swap(runs);
    return;
  }
  out.resize(runs.size());
  std::vector<long> cursor(displs.begin(), displs.end());
  unsigned char *to = out.data();
  w.run([&](int who, long, long len) {
    std::memcpy(to, runs.data() + cursor[who] * es, len * es);
    cursor[who] += len;
    to += len * es;
    return true;
  });
}

void scatter_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st, int root,
                     MPI_Comm comm, const unsigned char *in, long limit) {
  int me = 0, np = 1;
  MPI_Comm_rank(comm, &me);
  MPI_Comm_size(comm, &np);
  const size_t es = static_cast<size_t>(d->size);
  auto *data = static_cast<unsigned char *>(d->local_data_address);
  Walk w(d, lb, ub, st);
  // Runs cut at the limit: f(who, off, len) for the elements before it.
  auto walk = [&](auto f) {
    long n = 0;
    w.run([&](int who, long off, long len) {
      if (n >= limit) return false;
      if (len > limit - n) len = limit - n;
      n += len;
      f(who, off, len);
      return true;
    });
  };
  long own = 0;
  std::vector<int> counts(me == root ? np : 0, 0);
  walk([&](int who, long, long len) {
    if (who == me) own += len;
    if (me == root) counts[who] += static_cast<int>(len);
  });
  ElemType et(d->size);
  std::vector<int> displs;
  std::vector<unsigned char> runs;
  if (me == root) {
    runs.resize(displacements(counts, displs) * es);
    std::vector<long> cursor(displs.begin(), displs.end());
    const unsigned char *from = in;
    walk([&](int who, long, long len) {
      std::memcpy(runs.data() + cursor[who] * es, from, len * es);
      cursor[who] += len;
      from += len * es;
    });
  }
  std::vector<unsigned char> got(own * es);
  MPI_Scatterv(runs.data(), counts.data(), displs.data(), et.t, got.data(), static_cast<int>(own),
               et.t, root, comm);
  long c = 0;
  walk([&](int who, long off, long len) {
    if (who != me) return;
    unpack(data + off * es, got.data() + c * es, len, w.step0, es);
    c += len;
  });
}

}  // namespace kov::io
