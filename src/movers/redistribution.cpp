// The redistribution engine: any block-cyclic layout into any other, as a
// plan (kov::movers::CopyPlan, vrenk_copy_plan.hpp) made from the two
// layouts and run on the arrays' storage; VRENK_i_new_send makes one, runs
// it once and drops it.
//
// Ownership is decided axis by axis, so the elements a sender holds in src
// and a receiver holds in dst form the Cartesian product of per-axis index
// sets. Each pair of processes therefore exchanges one dense box: per axis a
// list of runs (consecutive global indices) says where the box's slices sit
// in local storage, and the box itself travels as raw bytes in the source
// storage order, with no header, both sides computing the same shape.
//
// Plan. The runs of an axis depend only on the partner's grid coordinate
// along it, so the plan scans each axis once per coordinate of the other
// grid (the send side) and of the source grid (the receive side), merging
// runs that continue each other in local storage; every local index lies
// in one coordinate's runs, so the tables hold at most as many runs as the
// local extents, whatever the number of partners. A message names one
// coordinate per axis. The own share keeps its unmerged pairing (both
// scans cut the same global segments, one per pair of overlapping blocks),
// joined where the runs continue each other on both sides.
//
// Single copy: between processes of one node, boxes of at least
// kSingleCopyFloor bytes first go by the single-copy path (the reader
// reads them from the sender's storage, copy_plan_direct.cpp); the boxes
// that path leaves, and all boxes of a pair where either side refuses it,
// then go by the packed exchange below.
//
// Schedule: the movers' windowed exchange (vrenk_exchange.h), the same on
// every run of a plan. A process posts the boxes it sends to and receives
// from every other process nonblocking in windows of at most the byte
// budget (64 MiB or its larger local share, whichever is larger, read at
// each run), in the key order 2 x (sender XOR receiver) + (sender above
// receiver), so partners are met in the order rank XOR 1, XOR 2, ... Each
// box is packed straight into its slot of the window buffer and sent as
// soon as it is packed; each received box is unpacked as soon as it has
// arrived. The process's own share goes from src to dst directly, without
// a buffer, while the first window is in flight. Messages carry tag 1011
// on the thread's world communicator, one per pair and direction (pieces
// of at most 1 GiB), only between processes that share elements; a
// process outside both grids makes no call.
//
// Why it cannot deadlock: both sides of a pair compute the same message
// from the same layouts, with the same key, and a process waits only for
// the messages of its current window. Among the messages blocked processes
// wait for, take the one of smallest key: its other side has finished
// every window of smaller keys (a smaller key it waited for would be
// smaller still), so its current window holds that message, which is then
// posted on both sides and completes. A plan run on the same layouts on
// every process keeps this: its messages are the ones a fresh call makes,
// and a plan given another array refuses on every process alike, since the
// check reads only what every process knows of both layouts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "copy_runs.h"
#include "vrenk_copy_plan.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"

#include <kov/kov_errno-c.h>

namespace {

using kov::movers::copy_box;

// More jobs than one joint run takes.
constexpr int kTooManyJobs = 1;

// What the engine reads of one array, with axes beyond the grid's rank
// treated as held whole (grid extent 1).
struct Layout {
  VRENK_descriptor_p d;
  VRENK_procgrid_desc_p g;
  const int32_t *table = nullptr;
  int count = 0;  // processes in the grid
  bool distributed = false;

  explicit Layout(VRENK_descriptor_p desc) : d(desc), g(desc->procgrid_descriptor) {
    table = VRENK_procgrid_proc_table_ptr(g);
    count = 1;
    for (int i = 0; i < g->rank; ++i) count *= g->grid_extents[i];
    distributed = d->distrib != 0;
  }
  int position(int world_rank) const {
    if (!table || count <= 0) return VRENK_NOT_IN_GRID;
    for (int p = 0; p < count; ++p)
      if (table[p] == world_rank) return p;
    return VRENK_NOT_IN_GRID;
  }
  // Grid position of every world rank below nprocs, as position() finds it.
  std::vector<int> positions(int nprocs) const {
    std::vector<int> at(nprocs, VRENK_NOT_IN_GRID);
    for (int p = table && count > 0 ? count - 1 : -1; p >= 0; --p)
      if (table[p] >= 0 && table[p] < nprocs) at[table[p]] = p;
    return at;
  }
  bool valid(int pos) const { return pos != VRENK_NOT_IN_GRID && pos >= 0 && pos < count; }
  // Whether the process at this world rank keeps a share of the array.
  bool holds(int world_rank) const { return distributed || world_rank == d->home; }
  // Grid coordinates (per array axis) of a grid position.
  void coords(int pos, int *c) const {
    int grid_c[VRENK_MAX_RANK + 1] = {0};
    VRENK_i_1_to_ND_coords(g->rank, g->grid_extents, grid_c, &pos, VRENK_pgrid_order(g));
    for (int i = 0; i < d->rank; ++i) c[i] = distributed && i < g->rank ? grid_c[i] : 0;
  }
};

// Holds the two descriptors' thread locks for a scope.
struct Hold {
  VRENK_descriptor_p s, d;
  Hold(VRENK_descriptor_p src, VRENK_descriptor_p dst) : s(src), d(dst) {
    VRENK_thread_desc_lock(&s, 1, VRENK_PGRID_LOCK_NONE);
    VRENK_thread_desc_lock(&d, 1, VRENK_PGRID_LOCK_NONE);
  }
  ~Hold() {
    VRENK_thread_desc_unlock(&s, 1);
    VRENK_thread_desc_unlock(&d, 1);
  }
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;
};

}  // namespace

namespace kov::movers {

namespace {

// Every layout field the plan derives anything from, in one order, for
// recording a layout and for comparing an array with the record.
template <class F>
void each_field(VRENK_descriptor_p d, F &&f) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  f(d->type), f(d->size), f(d->rank), f(d->distrib), f(d->home), f(d->major);
  for (int i = 0; i < d->rank; ++i)
    f(d->extents[i]), f(d->block_sizes[i]), f(d->block_start[i]), f(d->subgrid_sizes[i]);
  f(g->rank), f(g->major);
  int count = 1;
  for (int i = 0; i < g->rank; ++i) f(g->grid_extents[i]), count *= g->grid_extents[i];
  const int32_t *table = VRENK_procgrid_proc_table_ptr(g);
  f(table ? count : -1);
  for (int p = 0; table && p < count; ++p) f(table[p]);
}

}  // namespace

std::vector<int> layout_record(VRENK_descriptor_p d) {
  std::vector<int> r;
  each_field(d, [&](int v) { r.push_back(v); });
  return r;
}

bool layout_matches(const std::vector<int> &record, VRENK_descriptor_p d) {
  size_t at = 0;
  bool same = true;
  each_field(d, [&](int v) {
    same = same && at < record.size() && record[at] == v;
    ++at;
  });
  return same && at == record.size();
}

CopyPlan::CopyPlan(VRENK_descriptor_p src, VRENK_descriptor_p dst, const int *perm) {
  const Hold hold(src, dst);
  src_layout_ = layout_record(src);
  dst_layout_ = layout_record(dst);
  VRENK_i_MPI_get_comm_world(&world_);

  int me = 0, nprocs = 1;
  VRENK_get_myrank(&me);
  VRENK_get_nprocs(&nprocs);
  const bool in_src = VRENK_desc_pgrid_all_comm(src) != MPI_COMM_NULL;
  const bool in_dst = VRENK_desc_pgrid_all_comm(dst) != MPI_COMM_NULL;
  if (!in_src && !in_dst) return;

  const Layout S(src), D(dst);
  const int rank = src->rank;
  const bool holds_src = in_src && S.holds(me);
  const bool holds_dst = in_dst && D.holds(me);

  int M = 0;
  long src_share = holds_src ? src->size : 0, dst_share = holds_dst ? dst->size : 0;
  for (int i = 0; i < rank; ++i) {
    if (holds_src) M = std::max(M, src->subgrid_sizes[i]);
    if (holds_dst) M = std::max(M, dst->subgrid_sizes[i]);
    src_share *= src->subgrid_sizes[i];
    dst_share *= dst->subgrid_sizes[i];
  }
  int ident[VRENK_MAX_RANK + 1];
  if (!perm) {
    for (int i = 0; i < rank; ++i) ident[i] = i;
    perm = ident;
  }
  if (M == 0) return;  // nothing to send or receive on this process
  idle_ = false;
  perm_.assign(perm, perm + rank);
  rank_ = rank;
  size_ = src->size;
  order_ = VRENK_desc_order(src);
  share_ = std::max(src_share, dst_share);

  src_strides_.resize(rank);
  dst_strides_.resize(rank);
  int dstr[VRENK_MAX_RANK + 1];
  VRENK_i_get_strides(rank, src->subgrid_sizes, src_strides_.data(), order_);
  VRENK_i_get_strides(rank, dst->subgrid_sizes, dstr, VRENK_desc_order(dst));
  for (int i = 0; i < rank; ++i) dst_strides_[i] = dstr[perm[i]];

  int my_src_c[VRENK_MAX_RANK + 1] = {0}, my_dst_c[VRENK_MAX_RANK + 1] = {0};
  const int my_src_pos = S.position(me), my_dst_pos = D.position(me);
  const bool sends = holds_src && S.valid(my_src_pos), receives = holds_dst && D.valid(my_dst_pos);
  if (S.valid(my_src_pos)) S.coords(my_src_pos, my_src_c);
  if (D.valid(my_dst_pos)) D.coords(my_dst_pos, my_dst_c);
  my_dst_c_.assign(my_dst_c, my_dst_c + rank);

  // The runs of axis i with every coordinate of the partner's grid along
  // the axis the scan pairs it with (at most M runs per scan).
  std::vector<interval_run> scratch(M), plain(M);
  auto tables = [&](bool send) {
    std::vector<AxisRuns> side(rank);
    for (int i = 0; i < rank; ++i) {
      AxisRuns &a = side[i];
      const int n = send ? scan_extent(dst, perm[i]) : scan_extent(src, i);
      a.first.push_back(0);
      for (int c = 0; c < n; ++c) {
        const int found =
            send ? scan_i_intervals(src, dst, i, perm[i], my_src_c[i], c, scratch.data())
                 : scan_i_intervals(dst, src, perm[i], i, my_dst_c[perm[i]], c, scratch.data());
        const int k = merge_runs(scratch.data(), found);
        const size_t at = a.local.size();
        a.local.insert(a.local.end(), scratch.begin(), scratch.begin() + k);
        a.msg.resize(at + k);
        a.total.push_back(
            static_cast<int>(message_runs(a.local.data() + at, a.msg.data() + at, k)));
        a.first.push_back(static_cast<int>(a.local.size()));
      }
    }
    return side;
  };
  if (sends) send_ = tables(true);
  if (receives) recv_ = tables(false);

  // A message with partner q when its box is not empty: the partner's
  // coordinate along each axis (0 where the scan tells none apart) names
  // the axis's runs, whose total lengths multiply to the box's elements.
  const std::vector<int> dst_at = D.positions(nprocs), src_at = S.positions(nprocs);
  int pc[VRENK_MAX_RANK + 1];
  auto add = [&](int q, bool send, const std::vector<AxisRuns> &side, const int *coord_of_axis) {
    int c[VRENK_MAX_RANK + 1];
    long elements = 1;
    for (int i = 0; i < rank; ++i) {
      c[i] = side[i].total.size() == 1 ? 0 : coord_of_axis[i];
      elements *= side[i].total[c[i]];
    }
    if (elements == 0) return;
    const int item = static_cast<int>(msgs_.size());
    const long key = send ? kov::exchange::key(me, q) : kov::exchange::key(q, me);
    msgs_.push_back({elements * src->size, q, send, item, key});
    packed_.push_back(elements * src->size < single_copy_tuning().box);
    coords_.insert(coords_.end(), c, c + rank);
  };
  int along[VRENK_MAX_RANK + 1];
  for (int q = 0; q < nprocs; ++q) {
    if (q == me) continue;
    if (sends && D.valid(dst_at[q]) && D.holds(q)) {
      D.coords(dst_at[q], pc);
      for (int i = 0; i < rank; ++i) along[i] = pc[perm[i]];
      add(q, true, send_, along);
    }
    if (receives && S.valid(src_at[q]) && S.holds(q)) {
      S.coords(src_at[q], pc);
      add(q, false, recv_, pc);
    }
  }

  // The own share: the unmerged scans pair up run by run.
  if (!sends || !receives || !D.holds(me) || !S.holds(me)) return;
  own_first_.push_back(0);
  for (int i = 0; i < rank; ++i) {
    const int n =
        scan_i_intervals(src, dst, i, perm[i], my_src_c[i], my_dst_c[perm[i]], scratch.data());
    scan_i_intervals(dst, src, perm[i], i, my_dst_c[perm[i]], my_src_c[i], plain.data());
    if (n == 0) {
      own_src_.clear();
      own_dst_.clear();
      own_first_.clear();
      return;
    }
    const int k = merge_pairs(scratch.data(), plain.data(), n);
    own_src_.insert(own_src_.end(), scratch.begin(), scratch.begin() + k);
    own_dst_.insert(own_dst_.end(), plain.begin(), plain.begin() + k);
    own_first_.push_back(static_cast<int>(own_src_.size()));
  }
  own_ = true;
}

bool CopyPlan::fits(VRENK_descriptor_p src, VRENK_descriptor_p dst) const {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  return world == world_ && layout_matches(src_layout_, src) && layout_matches(dst_layout_, dst);
}

int CopyPlan::run(VRENK_descriptor_p src, VRENK_descriptor_p dst) const {
  return run(src, src->local_data_address, dst, dst->local_data_address);
}

int CopyPlan::run(VRENK_descriptor_p src, const void *from, VRENK_descriptor_p dst,
                  void *to) const {
  const Hold hold(src, dst);
  if (!fits(src, dst)) return KOV_ERR_ARG_SETUP;
  execute(src, from, dst, to);
  return 0;
}

long CopyPlan::table_bytes() const {
  long n = 0;
  for (const auto *side : {&send_, &recv_})
    for (const AxisRuns &a : *side)
      n += static_cast<long>((a.local.size() + a.msg.size()) * sizeof(interval_run) +
                             (a.first.size() + a.total.size()) * sizeof(int));
  n += static_cast<long>(msgs_.size() * (sizeof(kov::exchange::Message) + sizeof(char)) +
                         (coords_.size() + perm_.size() + my_dst_c_.size()) * sizeof(int));
  n += static_cast<long>((own_src_.size() + own_dst_.size()) * sizeof(interval_run) +
                         own_first_.size() * sizeof(int));
  return n + static_cast<long>((src_layout_.size() + dst_layout_.size()) * sizeof(int));
}

void CopyPlan::select(const std::vector<AxisRuns> &side, const int *c, const interval_run **local,
                      const interval_run **msg, int *counts, int *msg_strides) const {
  int total[VRENK_MAX_RANK + 1];
  for (int i = 0; i < rank_; ++i) {
    const AxisRuns &a = side[i];
    local[i] = a.local.data() + a.first[c[i]];
    msg[i] = a.msg.data() + a.first[c[i]];
    counts[i] = a.first[c[i] + 1] - a.first[c[i]];
    total[i] = a.total[c[i]];
  }
  VRENK_i_get_strides(rank_, total, msg_strides, order_);
}

void CopyPlan::pack(int item, const void *from, unsigned char *buf) const {
  const interval_run *local[VRENK_MAX_RANK + 1], *msg[VRENK_MAX_RANK + 1];
  int counts[VRENK_MAX_RANK + 1], mstr[VRENK_MAX_RANK + 1];
  select(send_, &coords_[static_cast<size_t>(item) * rank_], local, msg, counts, mstr);
  copy_box(size_, rank_, src_strides_.data(), mstr, from, buf, local, msg, counts);
}

void CopyPlan::unpack(int item, const unsigned char *buf, void *to) const {
  const interval_run *local[VRENK_MAX_RANK + 1], *msg[VRENK_MAX_RANK + 1];
  int counts[VRENK_MAX_RANK + 1], mstr[VRENK_MAX_RANK + 1];
  select(recv_, &coords_[static_cast<size_t>(item) * rank_], local, msg, counts, mstr);
  copy_box(size_, rank_, mstr, dst_strides_.data(), buf, to, msg, local, counts);
}

void CopyPlan::own_share(const void *from, void *to) const {
  if (!own_) return;
  const interval_run *s[VRENK_MAX_RANK + 1], *d[VRENK_MAX_RANK + 1];
  int counts[VRENK_MAX_RANK + 1];
  for (int i = 0; i < rank_; ++i) {
    s[i] = own_src_.data() + own_first_[i];
    d[i] = own_dst_.data() + own_first_[i];
    counts[i] = own_first_[i + 1] - own_first_[i];
  }
  copy_box(size_, rank_, src_strides_.data(), dst_strides_.data(), from, to, s, d, counts);
}

void CopyPlan::execute(VRENK_descriptor_p src, const void *from, VRENK_descriptor_p dst,
                       void *to) const {
  if (idle_) return;
  std::vector<kov::exchange::Message> packed;
  read_direct(src, from, dst, to, packed);
  kov::exchange::run(
      std::move(packed), kov::exchange::budget(share_), world_, VRENK_TAG_REDIST, -1,
      [&](int item, unsigned char *buf) { pack(item, from, buf); },
      [&](int item, unsigned char *buf) { unpack(item, buf, to); }, [&] { own_share(from, to); });
}

void CopyPlan::execute(const void *from, void *to) const {
  if (idle_) return;
  kov::exchange::run(
      msgs_, kov::exchange::budget(share_), world_, VRENK_TAG_REDIST, -1,
      [&](int item, unsigned char *buf) { pack(item, from, buf); },
      [&](int item, unsigned char *buf) { unpack(item, buf, to); }, [&] { own_share(from, to); });
}

// The plans' messages between one pair of processes in one direction
// travel as one: the boxes of the plans in job order, each at an offset
// rounded up to its element size. Both sides of the pair know both boxes,
// so they cut the message alike; its key is the pair's, as in every run.
void CopyPlan::run_together(const Job *jobs, int n) {
  if (n > kMaxJobs) KOV_i_error_internal("redistribution", kTooManyJobs);
  struct Part {
    int job, item;
    long offset;
  };
  struct Joint {
    Part part[kMaxJobs];
    int parts = 0;
  };
  std::vector<kov::exchange::Message> msgs;
  std::vector<Joint> joint;
  long share = 0;
  MPI_Comm world = MPI_COMM_NULL;
  for (int j = 0; j < n; ++j) {
    const CopyPlan &p = *jobs[j].plan;
    if (p.idle_) continue;
    world = p.world_;
    share = std::max(share, p.share_);
    for (const kov::exchange::Message &m : p.msgs_) {
      size_t c = 0;
      while (c < msgs.size() && (msgs[c].peer != m.peer || msgs[c].send != m.send)) ++c;
      if (c == msgs.size()) {
        msgs.push_back({0, m.peer, m.send, static_cast<int>(c), m.key});
        joint.emplace_back();
      }
      const long offset = (msgs[c].bytes + p.size_ - 1) / p.size_ * p.size_;
      joint[c].part[joint[c].parts++] = {j, m.item, offset};
      msgs[c].bytes = offset + m.bytes;
    }
  }
  if (world == MPI_COMM_NULL) return;  // every plan idle
  kov::exchange::run(
      std::move(msgs), kov::exchange::budget(share), world, VRENK_TAG_REDIST, -1,
      [&](int c, unsigned char *buf) {
        for (int k = 0; k < joint[c].parts; ++k) {
          const Part &q = joint[c].part[k];
          jobs[q.job].plan->pack(q.item, jobs[q.job].from, buf + q.offset);
        }
      },
      [&](int c, unsigned char *buf) {
        for (int k = 0; k < joint[c].parts; ++k) {
          const Part &q = joint[c].part[k];
          jobs[q.job].plan->unpack(q.item, buf + q.offset, jobs[q.job].to);
        }
      },
      [&] {
        for (int j = 0; j < n; ++j)
          if (!jobs[j].plan->idle_) jobs[j].plan->own_share(jobs[j].from, jobs[j].to);
      });
}

}  // namespace kov::movers

extern "C" {

int VRENK_i_translate_rank(VRENK_descriptor_p d, int world_rank) {
  return Layout(d).position(world_rank);
}

int VRENK_i_new_send(VRENK_descriptor_p src, VRENK_descriptor_p dst, const int *perm) {
  const Hold hold(src, dst);
  const kov::movers::CopyPlan plan(src, dst, perm);
  return plan.run(src, dst);
}

}  // extern "C"
