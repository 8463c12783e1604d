// The single-copy path of a copy plan: between processes of one node, each
// receiver reads the boxes it needs from the senders' storage
// (process_vm_readv) instead of the packed exchange's pack, transfer
// through the transport and unpack.
//
// Which boxes, and how. Boxes of at least the box floor (kSingleCopyFloor
// by default). A box that is long ranges of the sender's storage is read
// in place: one copy. The kernel's cost per range is far above that of
// copying a few hundred bytes, so a box of short scattered runs is packed
// by its sender into its work block first and read from there; the
// sender packs all such boxes together, a piece of each in turn along the
// boxes' outermost axis, so that it reads its source once in storage order
// rather than once per box, each box taking every few runs. The reader
// reads each box piece by piece along the box's outermost axis into a
// buffer that stays in cache and unpacks each piece from it, or, where its
// own ranges are long, lets the kernel copy straight into its storage.
//
// Protocol, per run, for each such message (both sides know the same
// set): the sender posts an offer (who it is, where the box lies, in place
// with its strides or packed, or refused) and a receive of the reader's
// answer; long boxes are offered at once, packed ones as soon as they are
// packed. The reader, as each offer arrives (offers that arrive together
// taken from the partner after itself round to the one before), checks
// that the sender is on its own node, kernel and pid namespace and that a
// probe word of the sender reads back, reads the box, and answers yes
// (read) or no (refused). Offers go only once the caller has written the
// source (the run has begun), and the sender leaves this phase only after
// every reader has answered, so no one reads a source before it is written
// or after it may change. A "no" on either side (the sender's switch, the
// reader's switch, another node, a kernel that refuses the read) sends
// that message through the packed exchange that follows, on both sides,
// for this run and the plan's later runs; the reader's partial writes are
// then overwritten whole.
//
// Why it cannot deadlock: every offer is posted unconditionally, after
// local work only (packing), every answer is sent as soon as its offer has
// arrived, and a process waits for offers and answers with one wait over
// all of them, serving each offer as it comes (also between its packs). A
// process therefore leaves the phase only when it has sent all it owes
// its partners; the packed exchange after it covers the same messages on
// both sides (the answers are known to both).
#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "copy_runs.h"
#include "single_copy.h"
#include "vrenk_copy_plan.hpp"
#include "vrenk_index.h"

namespace kov::movers {
namespace {

constexpr int kOfferTag = 1012, kAnswerTag = 1013;

// The floors and the piece size in force (tests lower them on every
// process alike to take the path on small arrays).
std::atomic<long> box_floor{kSingleCopyFloor};
// Mean bytes per range of the sender's storage the path needs.
std::atomic<long> sender_range{16L << 10};
// Mean bytes per range of the reader's storage for the kernel to copy
// into it directly, else the box goes through the piece buffer.
std::atomic<long> reader_range{8L << 10};
// The reader's piece buffer: small enough to stay in cache between the
// read and the unpack; a straight read takes pieces of 16 times that.
std::atomic<long> piece_bytes{256L << 10};
constexpr int kNoEvent = INT_MIN;

}  // namespace

// What a sender offers a reader: its identity, how the box lies at base
// (in place in the source storage with these strides, packed in the
// message order, or refused).
struct CopyPlan::Offer {
  single_copy::Identity who;
  uint64_t base = 0;
  int32_t want = 0;
  int32_t strides[VRENK_MAX_RANK + 1] = {0};
};

namespace {

constexpr int32_t kRefused = 0, kInPlace = 1, kPacked = 2;

// Axes in the message order, outermost first.
void axis_order(int rank, char order, int *ax) {
  const bool column = order == 'c' || order == 'C';
  for (int k = 0; k < rank; ++k) ax[k] = column ? rank - 1 - k : k;
}

// Calls put(offset, length), in elements, for each maximal range of
// consecutive storage the box covers, in the message order.
template <class Put>
void each_range(int rank, const int *ax, const int *strides, const interval_run *const *runs,
                const int *counts, Put &&put) {
  long off = 0, len = 0;
  auto add = [&](long o, long n) {
    if (len > 0 && off + len == o) {
      len += n;
      return;
    }
    if (len > 0) put(off, len);
    off = o;
    len = n;
  };
  auto walk = [&](auto &self, int level, long base) -> void {
    const int a = ax[level];
    const long st = strides[a];
    const bool last = level == rank - 1;
    for (int r = 0; r < counts[a]; ++r) {
      const interval_run run = runs[a][r];
      if (last && st == 1) {
        add(base + run.offset, run.length);
        continue;
      }
      for (int t = 0; t < run.length; ++t) {
        const long at = base + (static_cast<long>(run.offset) + t) * st;
        if (last)
          add(at, 1);
        else
          self(self, level + 1, at);
      }
    }
  };
  walk(walk, 0, 0);
  if (len > 0) put(off, len);
}

// Cuts runs (local offsets, laid end to end in the message) to the
// message positions [lo, hi): their local runs and message runs, message
// offsets counted from lo.
void cut(const interval_run *runs, int n, long lo, long hi, std::vector<interval_run> &local,
         std::vector<interval_run> &msg) {
  local.clear();
  msg.clear();
  long at = 0;
  for (int r = 0; r < n && at < hi; at += runs[r].length, ++r) {
    const long a = std::max(lo, at), b = std::min(hi, at + runs[r].length);
    if (a >= b) continue;
    local.push_back({static_cast<int32_t>(runs[r].offset + (a - at)), static_cast<int32_t>(b - a)});
    msg.push_back({static_cast<int32_t>(a - lo), static_cast<int32_t>(b - a)});
  }
}

long total_of(const interval_run *runs, int n) {
  long t = 0;
  for (int r = 0; r < n; ++r) t += runs[r].length;
  return t;
}

}  // namespace

void CopyPlan::pack_together(const std::vector<int> &items, const void *from, unsigned char *buf,
                             const std::vector<long> &at) const {
  struct Box {
    const interval_run *local[VRENK_MAX_RANK + 1], *msg[VRENK_MAX_RANK + 1];
    int counts[VRENK_MAX_RANK + 1], mstr[VRENK_MAX_RANK + 1];
    long across, slab, rows;
  };
  int ax[VRENK_MAX_RANK + 1];
  axis_order(rank_, order_, ax);
  const int outer = ax[0];
  std::vector<Box> boxes(items.size());
  long steps = 0;
  for (size_t q = 0; q < items.size(); ++q) {
    Box &b = boxes[q];
    select(send_, &coords_[static_cast<size_t>(items[q]) * rank_], b.local, b.msg, b.counts, b.mstr);
    b.across = total_of(b.local[outer], b.counts[outer]);
    b.slab = msgs_[items[q]].bytes / std::max(b.across, 1L);
    b.rows = std::clamp(piece_bytes.load() / std::max(b.slab, 1L), 1L, std::max(b.across, 1L));
    steps = std::max(steps, (b.across + b.rows - 1) / b.rows);
  }
  // Piece [lo, hi) of a box's outermost axis is bytes [lo, hi) x slab of
  // its message.
  std::vector<interval_run> ll, lm;
  const interval_run *lruns[VRENK_MAX_RANK + 1], *mruns[VRENK_MAX_RANK + 1];
  int lcounts[VRENK_MAX_RANK + 1];
  for (long step = 0; step < steps; ++step) {
    for (size_t q = 0; q < boxes.size(); ++q) {
      const Box &b = boxes[q];
      const long lo = step * b.rows, hi = std::min(b.across, lo + b.rows);
      if (lo >= hi) continue;
      cut(b.local[outer], b.counts[outer], lo, hi, ll, lm);
      for (int i = 0; i < rank_; ++i) lruns[i] = b.local[i], mruns[i] = b.msg[i], lcounts[i] = b.counts[i];
      lruns[outer] = ll.data();
      mruns[outer] = lm.data();
      lcounts[outer] = static_cast<int>(ll.size());
      copy_box(size_, rank_, src_strides_.data(), b.mstr, from, buf + at[q] + lo * b.slab, lruns, mruns,
               lcounts);
    }
  }
}

SingleCopyTuning single_copy_tuning() {
  return {box_floor.load(), sender_range.load(), reader_range.load(), piece_bytes.load()};
}

SingleCopyTuning set_single_copy_tuning(const SingleCopyTuning &t) {
  const SingleCopyTuning old = single_copy_tuning();
  box_floor = std::max(t.box, 1L);
  sender_range = std::max(t.sender_range, 1L);
  reader_range = std::max(t.reader_range, 1L);
  piece_bytes = std::max(t.piece, 1L);
  return old;
}

bool set_single_copy_allowed(bool allowed) { return single_copy::set_allowed(allowed); }

bool CopyPlan::long_runs(int item) const {
  const interval_run *local[VRENK_MAX_RANK + 1], *msg[VRENK_MAX_RANK + 1];
  int counts[VRENK_MAX_RANK + 1], mstr[VRENK_MAX_RANK + 1], ax[VRENK_MAX_RANK + 1];
  select(send_, &coords_[static_cast<size_t>(item) * rank_], local, msg, counts, mstr);
  axis_order(rank_, order_, ax);
  if (src_strides_[ax[rank_ - 1]] != 1) return false;
  long ranges = 0;
  each_range(rank_, ax, src_strides_.data(), local, counts, [&](long, long) { ++ranges; });
  return ranges * sender_range.load() <= msgs_[item].bytes;
}

bool CopyPlan::read_box(VRENK_descriptor_p src, VRENK_descriptor_p dst, int item, const Offer &o,
                        void *to) const {
  const pid_t pid = static_cast<pid_t>(o.who.pid);
  const uint64_t base = o.base;
  const bool in_place = o.want == kInPlace;
  const int *c = &coords_[static_cast<size_t>(item) * rank_];
  const interval_run *local[VRENK_MAX_RANK + 1], *msg[VRENK_MAX_RANK + 1];
  int counts[VRENK_MAX_RANK + 1], mstr[VRENK_MAX_RANK + 1], ax[VRENK_MAX_RANK + 1];
  select(recv_, c, local, msg, counts, mstr);
  axis_order(rank_, order_, ax);
  // The sender's runs of the box, as its own plan scans them (none when
  // it offers the box packed).
  std::vector<std::vector<interval_run>> remote(in_place ? rank_ : 0);
  for (int i = 0; i < static_cast<int>(remote.size()); ++i) {
    remote[i].resize(static_cast<size_t>(std::max(src->extents[i], 1)));
    const int n = scan_i_intervals(src, dst, i, perm_[i], c[i], my_dst_c_[perm_[i]], remote[i].data());
    remote[i].resize(static_cast<size_t>(merge_runs(remote[i].data(), n)));
    if (total_of(remote[i].data(), static_cast<int>(remote[i].size())) != total_of(local[i], counts[i]))
      return false;
  }
  const int outer = ax[0];
  const long across = total_of(local[outer], counts[outer]);
  const long slab = msgs_[item].bytes / std::max(across, 1L);
  // Straight into the destination when its ranges are long enough for the
  // kernel's copy, else through the piece buffer.
  long ranges = 0;
  if (dst_strides_[ax[rank_ - 1]] == 1)
    each_range(rank_, ax, dst_strides_.data(), local, counts, [&](long, long) { ++ranges; });
  const bool straight = ranges > 0 && ranges * reader_range.load() <= msgs_[item].bytes;
  const long piece = piece_bytes.load() * (straight ? 16 : 1);
  const long rows = std::clamp(piece / std::max(slab, 1L), 1L, std::max(across, 1L));
  std::vector<unsigned char> bounce(straight ? 0 : static_cast<size_t>(rows * slab));
  std::vector<iovec> into;
  std::vector<interval_run> rl, rm, ll, lm;
  std::vector<iovec> iov;
  const interval_run *rruns[VRENK_MAX_RANK + 1], *lruns[VRENK_MAX_RANK + 1], *mruns[VRENK_MAX_RANK + 1];
  int rcounts[VRENK_MAX_RANK + 1], lcounts[VRENK_MAX_RANK + 1];
  int strides[VRENK_MAX_RANK + 1];
  for (int i = 0; i < rank_; ++i) {
    strides[i] = o.strides[i];
    rruns[i] = in_place ? remote[i].data() : nullptr;
    rcounts[i] = in_place ? static_cast<int>(remote[i].size()) : 0;
    lruns[i] = local[i];
    mruns[i] = msg[i];
    lcounts[i] = counts[i];
  }
  for (long lo = 0; lo < across; lo += rows) {
    const long hi = std::min(across, lo + rows);
    iov.clear();
    if (in_place) {
      cut(remote[outer].data(), static_cast<int>(remote[outer].size()), lo, hi, rl, rm);
      rruns[outer] = rl.data();
      rcounts[outer] = static_cast<int>(rl.size());
      each_range(rank_, ax, strides, rruns, rcounts, [&](long off, long len) {
        iov.push_back({reinterpret_cast<void *>(static_cast<uintptr_t>(base + off * size_)),
                       static_cast<size_t>(len * size_)});
      });
    } else {
      iov.push_back({reinterpret_cast<void *>(static_cast<uintptr_t>(base + lo * slab)),
                     static_cast<size_t>((hi - lo) * slab)});
    }
    cut(local[outer], counts[outer], lo, hi, ll, lm);
    lruns[outer] = ll.data();
    mruns[outer] = lm.data();
    lcounts[outer] = static_cast<int>(ll.size());
    if (straight) {
      into.clear();
      each_range(rank_, ax, dst_strides_.data(), lruns, lcounts, [&](long off, long len) {
        into.push_back({static_cast<unsigned char *>(to) + off * size_, static_cast<size_t>(len * size_)});
      });
      if (!single_copy::read(pid, iov, into)) return false;
      continue;
    }
    if (!single_copy::read(pid, iov, bounce.data())) return false;
    copy_box(size_, rank_, mstr, dst_strides_.data(), bounce.data(), to, mruns, lruns, lcounts);
  }
  return true;
}

void CopyPlan::read_direct(VRENK_descriptor_p src, const void *from, VRENK_descriptor_p dst,
                           void *to, std::vector<kov::exchange::Message> &packed) const {
  single_copies_ = 0;
  std::vector<int> sends, recvs;  // messages that may take the path
  for (size_t i = 0; i < msgs_.size(); ++i)
    if (!packed_[i]) (msgs_[i].send ? sends : recvs).push_back(static_cast<int>(i));
  if (!sends.empty() || !recvs.empty()) {
    std::vector<Offer> out(sends.size()), in(recvs.size());
    std::vector<int> heard(sends.size(), 0), told(recvs.size(), 0);
    std::vector<MPI_Request> req;
    std::vector<int> event;  // per request: k (offer k arrived), -1 - k (answer k arrived), or none
    for (size_t k = 0; k < recvs.size(); ++k) {
      req.emplace_back();
      MPI_Irecv(&in[k], sizeof(Offer), MPI_BYTE, msgs_[recvs[k]].peer, kOfferTag, world_, &req.back());
      event.push_back(static_cast<int>(k));
    }
    std::vector<int> done(2 * (sends.size() + recvs.size())), arrived;
    int me = 0, nprocs = 1;
    MPI_Comm_rank(world_, &me);
    MPI_Comm_size(world_, &nprocs);
    // Serves what has arrived (waiting for at least one event when wait is
    // set): reads the box of each offer and answers it. False once every
    // request has completed.
    auto serve = [&](bool wait) {
      int count = 0;
      if (wait)
        MPI_Waitsome(static_cast<int>(req.size()), req.data(), &count, done.data(), MPI_STATUSES_IGNORE);
      else
        MPI_Testsome(static_cast<int>(req.size()), req.data(), &count, done.data(), MPI_STATUSES_IGNORE);
      if (count == MPI_UNDEFINED) return false;
      // The offers that came in, taken from the partner after this process
      // round to the one before it, so that readers given all their offers
      // at once spread over the senders instead of all reading the first.
      arrived.clear();
      for (int d = 0; d < count; ++d)
        if (event[done[d]] >= 0) arrived.push_back(event[done[d]]);
      auto after_me = [&](int e) { return (msgs_[recvs[e]].peer - me + nprocs) % nprocs; };
      std::sort(arrived.begin(), arrived.end(), [&](int a, int b) { return after_me(a) < after_me(b); });
      for (int e : arrived) {
        const int i = recvs[e];
        const Offer &o = in[e];
        told[e] = o.want != kRefused && single_copy::reachable(o.who) && single_copy::probe(o.who) &&
                  read_box(src, dst, i, o, to);
        req.emplace_back();
        MPI_Isend(&told[e], 1, MPI_INT, msgs_[i].peer, kAnswerTag, world_, &req.back());
        event.push_back(kNoEvent);
      }
      return true;
    };
    auto offer = [&](size_t k, int want, const void *base) {
      Offer &o = out[k];
      o.who = single_copy::self();
      o.base = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(base));
      o.want = want;
      for (int i = 0; i < rank_; ++i) o.strides[i] = src_strides_[i];
      const int peer = msgs_[sends[k]].peer;
      req.emplace_back();
      MPI_Isend(&o, sizeof(Offer), MPI_BYTE, peer, kOfferTag, world_, &req.back());
      event.push_back(kNoEvent);
      req.emplace_back();
      MPI_Irecv(&heard[k], 1, MPI_INT, peer, kAnswerTag, world_, &req.back());
      event.push_back(-1 - static_cast<int>(k));
    };
    // Boxes of long ranges are offered from the source at once; the others
    // are packed together first, serving the offers that have come in
    // meanwhile, and then offered.
    const bool allowed = single_copy::allowed();
    std::vector<size_t> to_pack;
    std::vector<int> pack_items;
    std::vector<long> pack_at;
    long packed_bytes = 0;
    for (size_t k = 0; k < sends.size(); ++k) {
      if (!allowed) {
        offer(k, kRefused, nullptr);
      } else if (long_runs(sends[k])) {
        offer(k, kInPlace, from);
      } else {
        to_pack.push_back(k);
        pack_items.push_back(sends[k]);
        pack_at.push_back(packed_bytes);
        packed_bytes += kov::exchange::rounded(msgs_[sends[k]].bytes);
      }
    }
    {
      const kov::exchange::WorkBlock block(to_pack.empty() ? 0 : packed_bytes);
      if (!to_pack.empty()) {
        serve(false);
        pack_together(pack_items, from, block.data(), pack_at);
        for (size_t q = 0; q < to_pack.size(); ++q) offer(to_pack[q], kPacked, block.data() + pack_at[q]);
      }
      while (serve(true)) {
      }
    }
    for (size_t k = 0; k < sends.size(); ++k) {
      if (!heard[k]) packed_[sends[k]] = 1;
      single_copies_ += heard[k] != 0;
    }
    for (size_t k = 0; k < recvs.size(); ++k) {
      if (!told[k]) packed_[recvs[k]] = 1;
      single_copies_ += told[k] != 0;
    }
  }
  for (size_t i = 0; i < msgs_.size(); ++i)
    if (packed_[i]) packed.push_back(msgs_[i]);
}

}  // namespace kov::movers
