// Circular shift of a distributed array along axis k: every element moves
// from global index i to (i + s) mod n, and the processes along grid axis k
// exchange exactly the elements that change owner, one message per partner.
//
// The storage is seen as outer slabs of L local indices of axis k, each
// index a run of inner consecutive elements. Planned per local index of
// the axis, every move is a copy of whole runs of such indices:
//
//   1. every outgoing message is packed from the storage, unwrapped part
//      (destination index >= s) first, then the wrapped part, each in
//      local storage order, which is the order of the destinations on the
//      receiver as well;
//   2. the messages are exchanged distance by distance along the ring with
//      blocking sends, in the order the ring schedule gives;
//   3. the elements that stay are moved in place: those that do not wrap
//      only move up, and are moved from the top down, those that wrap are
//      set aside first.
//
// When every incoming message lands on one stretch of storage, the staying
// elements move first and the messages are received straight into place.
// Otherwise they are received into one buffer, and each slab is settled
// in one pass while it is in cache: staying elements moved, then every
// message's piece of the slab unpacked.
#include <mpi.h>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "owner_maps.h"
#include "vrenk_cshift.h"
#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_proc_grid.h"

namespace {

using namespace kov::movers;

// Consecutive local indices of the axis: src on the sender, dst on the
// receiver.
struct Run {
  int src, dst, len;
};
using Runs = std::vector<Run>;

void extend(Runs &runs, int src, int dst) {
  if (!runs.empty()) {
    Run &r = runs.back();
    if (r.src + r.len == src && r.dst + r.len == dst) {
      ++r.len;
      return;
    }
  }
  runs.push_back({src, dst, 1});
}

// A work buffer of n elements, kept for later shifts when it goes.
template <class T>
class Buffer {
 public:
  explicit Buffer(long n = 0) {
    if (n > 0) data_ = static_cast<T *>(KOV_i_cshift_buffer_take(n * static_cast<long>(sizeof(T)), &bytes_));
  }
  ~Buffer() { KOV_i_cshift_buffer_give(data_, bytes_); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  Buffer &operator=(Buffer &&o) noexcept {
    std::swap(data_, o.data_);
    std::swap(bytes_, o.bytes_);
    return *this;
  }
  T *get() const { return data_; }

 private:
  T *data_ = nullptr;
  long bytes_ = 0;
};

long indices(const Runs &runs) {
  long n = 0;
  for (const Run &r : runs) n += r.len;
  return n;
}

template <class E>
class Shift {
 public:
  using T = typename E::bits;

  Shift(VRENK_descriptor_p a, int k, int s) : a_(a), k_(k), s_(s), n_(a->extents[k]) {}

  void run() {
    VRENK_procgrid_desc_p g = a_->procgrid_descriptor;
    if (g->rank > 0 && g->grid_coor[0] < 0) return;  // outside the grid
    long total = 1;
    for (int i = 0; i < a_->rank; ++i) total *= a_->subgrid_sizes[i];
    // Nobody exchanges with a process that holds nothing: either it owns no
    // index of axis k or its partners along the axis hold nothing either.
    if (total == 0 || !a_->local_data_address) return;
    geometry();
    plan();
    pack_outgoing();
    if (send_count_[me_] > 0) messages_ -= 2;  // the exchange with itself
    direct_ = true;
    for (int c = 0; c < Q_; ++c)
      if (c != me_ && recv_count_[c] > 0) direct_ &= direct_target(recv_[2 * c], recv_[2 * c + 1]) != nullptr;
    if (direct_) {
      move_staying();
      exchange();
      return;
    }
    in_offset_.assign(Q_, 0);
    long room = 0;
    for (int c = 0; c < Q_; ++c)
      if (c != me_) {
        in_offset_[c] = room;
        room += recv_count_[c];
      }
    inbox_ = Buffer<T>(room);
    exchange();
    settle();
  }

 private:
  static const char *site() {
    static const std::string name = std::string("cshift_global_") + E::kernel_letter;
    return name.c_str();
  }
  [[noreturn]] static void fail(int line) { KOV_i_error_internal(site(), line); }

  void geometry() {
    const bool column = a_->major == VRENK_MAJOR_COLUMN;
    for (int i = 0; i < a_->rank; ++i)
      if (i != k_) ((i < k_) == column ? inner_ : outer_) *= a_->subgrid_sizes[i];
    L_ = a_->subgrid_sizes[k_];
    inst_ = inner_ * outer_;
    data_ = static_cast<T *>(a_->local_data_address);
    VRENK_procgrid_desc_p g = a_->procgrid_descriptor;
    Q_ = k_ < g->rank ? g->grid_extents[k_] : 1;
    me_ = k_ < g->rank ? g->grid_coor[k_] : 0;
  }

  // Runs and counts by partner coordinate, from the packing maps.
  void plan() {
    OwnerMaps owners(a_);
    map_.assign(owners.tables()[k_], owners.tables()[k_] + n_);
    maps_.resize(5L * n_);
    int *source_owner = maps_.data(), *dest_owner = source_owner + n_;
    get_packing_maps(s_, n_, map_.data(), source_owner, dest_owner, dest_owner + n_,
                     dest_owner + 2L * n_, dest_owner + 3L * n_);
    // Local index of every global index on its owner, and the indices
    // this process holds, in local order.
    std::vector<int> local(n_), seen(Q_, 0), owned;
    owned.reserve(L_);
    for (int j = 0; j < n_; ++j) {
      local[j] = seen[map_[j]]++;
      if (map_[j] == me_) owned.push_back(j);
    }
    if (static_cast<long>(owned.size()) != L_) fail(433);
    send_.assign(2L * Q_, Runs());
    recv_.assign(2L * Q_, Runs());
    for (int l = 0; l < L_; ++l) {
      const int i = owned[l];
      const bool wraps = i + s_ >= n_;  // lands below s
      const int to = wraps ? i + s_ - n_ : i + s_;
      extend(send_[2 * dest_owner[i] + wraps], l, local[to]);
      const int from = i < s_ ? i - s_ + n_ : i - s_;
      extend(recv_[2 * source_owner[i] + (i < s_)], local[from], l);
    }
    send_count_.assign(Q_, 0);
    recv_count_.assign(Q_, 0);
    for (int c = 0; c < Q_; ++c) {
      send_count_[c] = inst_ * (indices(send_[2 * c]) + indices(send_[2 * c + 1]));
      recv_count_[c] = inst_ * (indices(recv_[2 * c]) + indices(recv_[2 * c + 1]));
      messages_ += (send_count_[c] > 0) + (recv_count_[c] > 0);
    }
    if (recv_count_[me_] != send_count_[me_]) fail(433);
  }

  T *slab(long o) const { return data_ + o * L_ * inner_; }

  // Copies the elements of the runs' source indices in slab o to out.
  T *pack_slab(const Runs &runs, long o, T *out) const {
    const T *from = slab(o);
    for (const Run &r : runs) {
      std::memcpy(out, from + r.src * inner_, r.len * inner_ * sizeof(T));
      out += r.len * inner_;
    }
    return out;
  }

  // Places consecutive elements of in at the runs' destination indices in
  // slab o.
  const T *unpack_slab(const Runs &runs, long o, const T *in) const {
    T *to = slab(o);
    for (const Run &r : runs) {
      std::memcpy(to + r.dst * inner_, in, r.len * inner_ * sizeof(T));
      in += r.len * inner_;
    }
    return in;
  }

  T *pack(const Runs &runs, T *out) const {
    for (long o = 0; o < outer_; ++o) out = pack_slab(runs, o, out);
    return out;
  }
  const T *unpack(const Runs &runs, const T *in) const {
    for (long o = 0; o < outer_; ++o) in = unpack_slab(runs, o, in);
    return in;
  }

  // Staying elements of slab o that do not wrap, from the top down.
  void move_up(long o) const {
    T *s = slab(o);
    const Runs &stay = send_[2 * me_];
    for (auto r = stay.rbegin(); r != stay.rend(); ++r)
      std::memmove(s + r->dst * inner_, s + r->src * inner_, r->len * inner_ * sizeof(T));
  }

  void pack_outgoing() {
    offset_.assign(Q_, 0);
    long room = 0;
    for (int c = 0; c < Q_; ++c)
      if (c != me_) {
        offset_[c] = room;
        room += send_count_[c];
      }
    outbox_ = Buffer<T>(room);
    packed_.assign(Q_, 0);
    for (int c = 0; c < Q_; ++c) {
      if (c == me_ || send_count_[c] == 0) continue;
      T *start = outbox_.get() + offset_[c];
      packed_[c] = pack(send_[2 * c + 1], pack(send_[2 * c], start)) - start;
    }
  }

  // The exchange with itself at distance 0, without a message.
  void move_staying() {
    if (send_count_[me_] == 0) return;
    const Runs &wrap = send_[2 * me_ + 1];
    Buffer<T> aside(inst_ * indices(wrap));
    pack(wrap, aside.get());
    for (long o = 0; o < outer_; ++o) move_up(o);
    unpack(wrap, aside.get());
  }

  // Staying elements and received messages, slab by slab.
  void settle() {
    const Runs &wrap = send_[2 * me_ + 1];
    Buffer<T> aside(inner_ * indices(wrap));
    for (long o = 0; o < outer_; ++o) {
      if (send_count_[me_] > 0) {
        pack_slab(wrap, o, aside.get());
        move_up(o);
        unpack_slab(wrap, o, aside.get());
      }
      for (int c = 0; c < Q_; ++c) {
        if (c == me_ || recv_count_[c] == 0) continue;
        const Runs &unwrapped = recv_[2 * c], &wrapped = recv_[2 * c + 1];
        const long nu = inner_ * indices(unwrapped), nw = inner_ * indices(wrapped);
        const T *message = inbox_.get() + in_offset_[c];
        unpack_slab(unwrapped, o, message + o * nu);
        unpack_slab(wrapped, o, message + outer_ * nu + o * nw);
      }
    }
  }

  // Where a message from one partner can land unpacked: the start of its
  // destinations when, in message order, they fill one stretch of storage.
  T *direct_target(const Runs &unwrapped, const Runs &wrapped) const {
    if (outer_ > 1 && !unwrapped.empty() && !wrapped.empty()) return nullptr;
    long start = -1, next = -1;
    for (const Runs *part : {&unwrapped, &wrapped})
      for (const Run &r : *part) {
        if (start < 0) {
          start = r.dst;
        } else if (r.dst != next) {
          return nullptr;
        }
        next = r.dst + r.len;
      }
    if (outer_ > 1 && (start != 0 || next != L_)) return nullptr;
    return data_ + start * inner_;
  }

  int rank_of(int c) const {
    VRENK_procgrid_desc_p g = a_->procgrid_descriptor;
    int coords[VRENK_MAX_RANK + 1];
    for (int i = 0; i < g->rank; ++i) coords[i] = g->grid_coor[i];
    if (k_ < g->rank) coords[k_] = c;
    return VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, coords, nullptr, VRENK_pgrid_order(g));
  }

  void exchange() {
    if (messages_ <= 0) return;
    MPI_Comm comm = VRENK_desc_pgrid_all_comm(a_);
    const int mine = rank_of(me_);
    std::vector<int> work(Q_);
    const int *source_owner = maps_.data();
    for (int d = 1; d < Q_ && messages_ > 0; ++d) {
      const int v = (me_ - d + Q_) % Q_, m = (me_ + d) % Q_;
      if (recv_count_[v] == 0 && send_count_[m] == 0) continue;
      const int source = rank_of(v), dest = rank_of(m);
      const int phase = KOV_i_get_cshift_schedule(me_, Q_, d, work.data());
      long su, sw, ru, rw;
      get_packing_count(me_, s_, inst_, n_, map_.data(), v, source_owner, m, &su, &sw, &ru, &rw);
      messages_ -= (recv_count_[v] > 0) + (send_count_[m] > 0);
      const bool first = phase == 1;
      auto send_step = [&] {
        if (send_count_[m] == 0) return;
        if (packed_[m] != send_count_[m] || su + sw != send_count_[m]) fail(first ? 544 : 689);
        send_elements<E>(outbox_.get() + offset_[m], send_count_[m], dest, mine, comm);
      };
      auto recv_step = [&] {
        if (recv_count_[v] == 0) return;
        const Runs &unwrapped = recv_[2 * v], &wrapped = recv_[2 * v + 1];
        const long nu = inst_ * indices(unwrapped), nw = inst_ * indices(wrapped);
        if (nw != rw) fail(first ? 580 : 638);
        if (nu != ru) fail(first ? 598 : 656);
        if (nu + nw != recv_count_[v]) fail(first ? 604 : 662);
        T *into = direct_ ? direct_target(unwrapped, wrapped) : inbox_.get() + in_offset_[v];
        recv_elements<E>(into, recv_count_[v], source, source, comm);
      };
      if (phase == 1) {
        send_step();
        recv_step();
      } else if (phase == 2) {
        recv_step();
        send_step();
      } else {
        fail(699);
      }
    }
  }

  VRENK_descriptor_p a_;
  int k_, s_, n_;
  long inner_ = 1, outer_ = 1, L_ = 0, inst_ = 0;
  int Q_ = 1, me_ = 0;
  T *data_ = nullptr;
  std::vector<int> map_, maps_;
  std::vector<Runs> send_, recv_;  // by 2 x coordinate + wrapped
  std::vector<long> send_count_, recv_count_, offset_, in_offset_, packed_;
  long messages_ = 0;
  bool direct_ = true;
  Buffer<T> outbox_, inbox_;
};

}  // namespace

#define VRENK_SHIFT_GLOBAL(L, suffix, T)                                            \
  extern "C" int KOV_i_cshift_global_##suffix(VRENK_descriptor_p a, int k, int s) { \
    Shift<kov::Elem<T>>(a, k, s).run();                                             \
    return 0;                                                                       \
  }
KOV_FAMILY_TYPES(VRENK_SHIFT_GLOBAL)
#undef VRENK_SHIFT_GLOBAL
