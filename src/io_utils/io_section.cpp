// The section movers of printing and the array files.
//
// Every process walks the whole section in walk order (axis 0 fastest) as
// runs: consecutive section elements along axis 0 that one owner holds at
// a fixed storage stride (within one block, or the whole axis when one
// grid position holds it). A run's owner and offset come from the block-
// cyclic arithmetic of its first index, so the walk keeps O(rank) state and
// no table that grows with the section.
//
// The section moves in chunks of a fixed element count (chunk_elements):
// gathering, each chunk goes to the I/O process in one MPI_Gatherv of the
// owners' runs, which the I/O process puts back in walk order; scattering,
// the I/O process broadcasts first how many elements of the chunk it has
// (the file may end or fail inside it), then deals them out in one
// MPI_Scatterv. Counts and displacements inside a chunk fit an int; the
// section's count is 64-bit. No process holds more than three chunks of
// elements at a time, however large the section.
//
// Why the schedule cannot deadlock: every process of the communicator
// computes the same chunk sequence from the same descriptor, section and
// chunk size, and makes the same collective calls on that communicator in
// the same order, each rooted at the I/O process; the read loop ends on a
// code every process has from the I/O process's broadcast. Collectives on
// one communicator match in call order, so no process can wait on a message
// another process sends later, and no point-to-point message can be taken
// for another.
#include "io_section.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <kov/kov-c.h>
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_proc_grid.h"

namespace kov::io {

namespace {

constexpr size_t kDefaultChunkBytes = size_t{1} << 20;
std::atomic<size_t> chunk_bytes{kDefaultChunkBytes};

}  // namespace

int64_t chunk_elements(size_t element_size) {
  const size_t es = element_size > 0 ? element_size : 1;
  return std::max<int64_t>(1, static_cast<int64_t>(chunk_bytes.load() / es));
}

void set_chunk_bytes(size_t bytes) { chunk_bytes = bytes ? bytes : kDefaultChunkBytes; }

IoProcess::IoProcess() {
  VRENK_get_spokesnode(&root);
  VRENK_i_MPI_get_comm_world(&comm);
  MPI_Comm_rank(comm, &me);
  MPI_Comm_size(comm, &size);
}

int check_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st) {
  int64_t n = 1;
  for (int k = 0; k < d->rank; ++k) {
    const int e = d->extents[k];
    if (lb[k] < 0 || lb[k] >= e || ub[k] < 0 || ub[k] >= e || st[k] < 1 || lb[k] > ub[k])
      return KOV_ERR_ARG_RANGE_INV;
    if (__builtin_mul_overflow(n, (ub[k] - lb[k]) / st[k] + 1, &n)) return KOV_ERR_ARG_RANGE_INV;
  }
  return 0;
}

int64_t section_count(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st) {
  int64_t n = 1;
  for (int k = 0; k < d->rank; ++k) n *= (ub[k] - lb[k]) / st[k] + 1;
  return n;
}

// What the walk needs of the layout: per axis the storage stride of the
// owner's local data and the stride of the linear grid position, the block
// sizes and starts, and the grid's process table.
struct SectionMover::Layout {
  int rank = 0;
  bool whole = false;  // held whole by one process
  int home = 0;
  std::vector<int> lb, ub, st, grid, nb, start;
  std::vector<int64_t> ls, gs;
  std::vector<int> table;  // world rank of each linear grid position
  int64_t step = 1;        // storage stride between the elements of a run

  Layout(VRENK_descriptor_p d, const int *l, const int *u, const int *s)
      : rank(d->rank), lb(l, l + d->rank), ub(u, u + d->rank), st(s, s + d->rank),
        grid(d->rank, 1), nb(d->rank, 1), start(d->rank, 0), ls(d->rank), gs(d->rank, 0) {
    VRENK_procgrid_desc_p g = d->procgrid_descriptor;
    whole = d->distrib == 0 || !g;
    home = d->home;
    int64_t s64 = 1;
    for (int i = 0; i < rank; ++i) {
      const int k = d->major == VRENK_MAJOR_COLUMN ? i : rank - 1 - i;
      ls[k] = s64;
      s64 *= d->subgrid_sizes[k] > 0 ? d->subgrid_sizes[k] : 1;
    }
    if (!whole) {
      int64_t positions = 1;
      for (int i = 0; i < rank; ++i) {
        const int k = g->major == VRENK_MAJOR_COLUMN ? i : rank - 1 - i;
        gs[k] = positions;
        positions *= g->grid_extents[k];
        grid[k] = g->grid_extents[k];
        nb[k] = d->block_sizes[k];
        start[k] = d->block_start[k];
      }
      const int32_t *t = VRENK_desc_pgrid_proc_table_ptr(d);
      table.resize(positions);
      for (int64_t p = 0; p < positions; ++p) table[p] = t ? t[p] : static_cast<int>(p);
    }
    if (rank > 0) step = st[0] * ls[0];
  }

  // Adds index i of axis k to a grid position and a local offset.
  void place(int k, int64_t i, int64_t &pos, int64_t &off) const {
    if (whole) {
      off += i * ls[k];
      return;
    }
    const int64_t b = i / nb[k];
    pos += ((b + start[k]) % grid[k]) * gs[k];
    off += (nb[k] * (b / grid[k]) + i % nb[k]) * ls[k];
  }

  int owner(int64_t pos) const { return whole ? home : table[pos]; }
};

// A position in the walk: the index on every axis (axis 0 the next run's
// first index) and the grid position and offset that axes 1 and up add.
struct SectionMover::Cursor {
  std::vector<int64_t> idx;
  int64_t pos = 0, off = 0;
  bool done = false;

  explicit Cursor(const Layout &L) : idx(L.lb.begin(), L.lb.end()) { rebase(L); }

  void rebase(const Layout &L) {
    pos = off = 0;
    for (int k = 1; k < L.rank; ++k) L.place(k, idx[k], pos, off);
  }

  struct Run {
    int who;
    int64_t off, len;
  };

  // The next run of at most max elements.
  Run next(const Layout &L, int64_t max) {
    if (L.rank == 0) {
      done = true;
      return {L.owner(0), 0, 1};
    }
    const int64_t i = idx[0];
    int64_t p = pos, o = off;
    L.place(0, i, p, o);
    int64_t last = L.ub[0];
    if (!L.whole && L.grid[0] > 1) last = std::min<int64_t>(last, (i / L.nb[0] + 1) * L.nb[0] - 1);
    const int64_t len = std::min<int64_t>((last - i) / L.st[0] + 1, max);
    idx[0] = i + len * L.st[0];
    if (idx[0] > L.ub[0]) advance(L);
    return {L.owner(p), o, len};
  }

  // Steps axes 1 and up past a finished line along axis 0.
  void advance(const Layout &L) {
    idx[0] = L.lb[0];
    int k = 1;
    for (; k < L.rank; ++k) {
      idx[k] += L.st[k];
      if (idx[k] <= L.ub[k]) break;
      idx[k] = L.lb[k];
    }
    if (k == L.rank) done = true;
    else rebase(L);
  }
};

namespace {

// Runs of the next n elements from a copy of the cursor: f(run).
template <class F>
void each_run(const SectionMover::Layout &L, SectionMover::Cursor c, int64_t n, F f) {
  while (n > 0 && !c.done) {
    const auto r = c.next(L, n);
    n -= r.len;
    f(r);
  }
}

void pack(unsigned char *to, const unsigned char *from, int64_t len, int64_t step, size_t es) {
  if (step == 1) {
    std::memcpy(to, from, len * es);
    return;
  }
  for (int64_t i = 0; i < len; ++i) std::memcpy(to + i * es, from + i * step * es, es);
}

void unpack(unsigned char *to, const unsigned char *from, int64_t len, int64_t step, size_t es) {
  if (step == 1) {
    std::memcpy(to, from, len * es);
    return;
  }
  for (int64_t i = 0; i < len; ++i) std::memcpy(to + i * step * es, from + i * es, es);
}

}  // namespace

SectionMover::SectionMover(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st,
                           int root, MPI_Comm comm)
    : layout_(new Layout(d, lb, ub, st)), root_(root), comm_(comm),
      es_(static_cast<size_t>(d->size)), remaining_(section_count(d, lb, ub, st)) {
  cursor_.reset(new Cursor(*layout_));
  MPI_Comm_rank(comm, &me_);
  MPI_Comm_size(comm, &np_);
  MPI_Type_contiguous(d->size, MPI_BYTE, &element_);
  MPI_Type_commit(&element_);
  data_ = static_cast<unsigned char *>(d->local_data_address);
  if (me_ == root_) {
    counts_.resize(np_);
    displs_.resize(np_);
  }
}

SectionMover::~SectionMover() { MPI_Type_free(&element_); }

int64_t SectionMover::next_chunk() const { return std::min(remaining_, chunk_elements(es_)); }

// Per-owner counts of the next n elements on root, and their displacements.
void SectionMover::plan(int64_t n, bool *ordered) {
  std::fill(counts_.begin(), counts_.end(), 0);
  int last = 0;
  *ordered = true;
  each_run(*layout_, *cursor_, n, [&](const Cursor::Run &r) {
    counts_[r.who] += static_cast<int>(r.len);
    *ordered = *ordered && r.who >= last;
    last = r.who;
  });
  int total = 0;
  for (int p = 0; p < np_; ++p) {
    displs_[p] = total;
    total += counts_[p];
  }
}

int64_t SectionMover::gather(std::vector<unsigned char> &out) {
  const int64_t n = next_chunk();
  const Layout &L = *layout_;
  int64_t own = 0;
  each_run(L, *cursor_, n, [&](const Cursor::Run &r) {
    if (r.who == me_) own += r.len;
  });
  send_.resize(own * es_);
  int64_t c = 0;
  each_run(L, *cursor_, n, [&](const Cursor::Run &r) {
    if (r.who != me_) return;
    pack(send_.data() + c * es_, data_ + r.off * es_, r.len, L.step, es_);
    c += r.len;
  });
  bool ordered = true;
  if (me_ == root_) {
    plan(n, &ordered);
    recv_.resize(n * es_);
  }
  MPI_Gatherv(send_.data(), static_cast<int>(own), element_, recv_.data(), counts_.data(),
              displs_.data(), element_, root_, comm_);
  if (me_ == root_) {
    if (ordered) {
      out.swap(recv_);
    } else {
      out.resize(n * es_);
      std::vector<int64_t> at(displs_.begin(), displs_.end());
      unsigned char *to = out.data();
      each_run(L, *cursor_, n, [&](const Cursor::Run &r) {
        std::memcpy(to, recv_.data() + at[r.who] * es_, r.len * es_);
        at[r.who] += r.len;
        to += r.len * es_;
      });
    }
  }
  skip(n);
  return n;
}

void SectionMover::scatter(const unsigned char *in, int64_t n) {
  const int64_t chunk = next_chunk();
  const Layout &L = *layout_;
  if (me_ == root_) {
    bool ordered = true;
    plan(n, &ordered);
    send_.resize(n * es_);
    std::vector<int64_t> at(displs_.begin(), displs_.end());
    const unsigned char *from = in;
    each_run(L, *cursor_, n, [&](const Cursor::Run &r) {
      std::memcpy(send_.data() + at[r.who] * es_, from, r.len * es_);
      at[r.who] += r.len;
      from += r.len * es_;
    });
  }
  int64_t own = 0;
  each_run(L, *cursor_, n, [&](const Cursor::Run &r) {
    if (r.who == me_) own += r.len;
  });
  recv_.resize(own * es_);
  MPI_Scatterv(send_.data(), counts_.data(), displs_.data(), element_, recv_.data(),
               static_cast<int>(own), element_, root_, comm_);
  int64_t c = 0;
  each_run(L, *cursor_, n, [&](const Cursor::Run &r) {
    if (r.who != me_) return;
    unpack(data_ + r.off * es_, recv_.data() + c * es_, r.len, L.step, es_);
    c += r.len;
  });
  skip(chunk);
}

void SectionMover::skip(int64_t n) {
  remaining_ -= n;
  const Layout &L = *layout_;
  while (n > 0 && !cursor_->done) n -= cursor_->next(L, n).len;
}

}  // namespace kov::io
