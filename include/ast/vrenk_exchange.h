// The message schedule the movers share: a pairwise exchange of packed
// boxes, posted nonblocking in windows under a byte budget.
//
// Rule. Every message between two processes gets a key both of them compute
// alike: 2 x (sender XOR receiver), plus 1 when the sender is the higher
// rank. Each process takes its messages (sends and receives together) in
// increasing key order and cuts them into windows: a window takes messages
// while their bytes add up to at most the budget, and always at least one.
// The budget is 64 MiB or the process's local share of the arrays, whichever
// is larger. In a window the process posts all its receives, then packs each
// send straight into its slot of the window buffer and posts it at once,
// and unpacks each receive as soon as it has completed (tested between the
// packs, then waited for); the window ends when all its requests have
// completed. The process's own share is copied by the caller
// while the first window's messages are in flight.
//
// Messages travel as contiguous bytes on both sides. Open MPI's shared
// memory transport moves such a message in one copy by the receiver
// (cross-memory attach); a derived datatype on either side, sender or
// receiver, sends it through a copy-in, copy-out pipeline instead, whose
// fragments need both processes on a core: on a busy node that runs many
// times slower than packing and unpacking.
//
// Windows are cut by each process on its own, so the two sides of a pair
// may place a message in different windows; the schedule still cannot
// deadlock. A process waits only for messages of its current window, and a
// message's key is the same on both sides. Take the smallest key among the
// messages that blocked processes wait for: its other side has finished
// every window of smaller keys or is waiting on a smaller key, which the
// choice excludes, so its current window holds the message; the message is
// posted on both sides and completes. Hence some message always completes.
//
// Buffers: the window buffer comes from the calling thread's kept block
// when it fits the cap (kExchangeKeptBytes), else from a block made for the
// call and freed on return. The kept block is released at thread exit and,
// for every thread, by the library's shut-down.
#ifndef VRENK_EXCHANGE_H
#define VRENK_EXCHANGE_H

#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kov::exchange {

constexpr long kBudgetFloor = 64L << 20;
// Largest block a thread keeps between calls.
constexpr long kExchangeKeptBytes = 64L << 20;
// Largest piece one MPI call carries (an int counts its bytes).
constexpr long kPiece = 1L << 30;

// The byte budget of one process's windows: the floor (kBudgetFloor unless
// a test lowers it) or the local share, whichever is larger.
long budget(long local_share);
// Sets the floor, returns the previous one (tests use it to cut many
// windows out of small arrays).
long set_budget_floor(long bytes);

inline long key(int from, int to) { return 2L * (from ^ to) + (from > to ? 1 : 0); }

struct Message {
  long bytes = 0;
  int peer = 0;      // rank in the exchange's communicator
  bool send = false;
  int item = 0;      // the caller's index of the message
  long key = 0;
};

// A work block: the calling thread's kept block when it fits the cap,
// otherwise one of its own, freed with the object.
class WorkBlock {
 public:
  explicit WorkBlock(long bytes);
  ~WorkBlock();
  WorkBlock(const WorkBlock &) = delete;
  WorkBlock &operator=(const WorkBlock &) = delete;
  unsigned char *data() const { return data_; }

 private:
  unsigned char *data_ = nullptr;
  unsigned char *own_ = nullptr;
};

// Bytes the calling thread keeps between calls, and all threads together.
long kept_bytes();
long all_kept_bytes();
// Releases the calling thread's kept block.
void release_kept();

inline long rounded(long n) { return (n + 63) / 64 * 64; }

// Runs the exchange of msgs (any order) on comm with tag. pack(item, buf)
// fills a send's bytes, unpack(item, buf) consumes a receive's, local() is
// called once, after the first window's sends are posted (or at once when
// there is no message). A message whose peer is self (the caller's own
// rank, or -1 when it has none) makes no MPI call: the receive with that
// peer is unpacked from the send's slot once the send is packed; both have
// key 0 and travel in the first window.
template <class Pack, class Unpack, class Local>
void run(std::vector<Message> msgs, long budget_bytes, MPI_Comm comm, int tag, int self, Pack &&pack,
         Unpack &&unpack, Local &&local) {
  std::sort(msgs.begin(), msgs.end(), [](const Message &a, const Message &b) {
    return a.key != b.key ? a.key < b.key : a.send > b.send;
  });
  // Bytes a message takes in its window: a receive from self takes none,
  // it reads the send's slot (and so shares its window).
  auto slot = [self](const Message &m) { return !m.send && m.peer == self ? 0 : rounded(m.bytes); };
  // Window bounds and the largest window's bytes.
  std::vector<size_t> starts;
  long widest = 0, filled = 0;
  for (size_t i = 0; i < msgs.size(); ++i) {
    const long b = slot(msgs[i]);
    if (starts.empty() || (b > 0 && filled + b > budget_bytes)) {
      starts.push_back(i);
      filled = 0;
    }
    filled += b;
    widest = std::max(widest, filled);
  }
  starts.push_back(msgs.size());
  bool local_done = false;
  if (msgs.empty()) {
    local();
    return;
  }
  WorkBlock block(widest);
  std::vector<MPI_Request> req;
  std::vector<int> owner, left;  // message of each request; pieces pending per message
  std::vector<long> at(msgs.size());
  std::vector<int> done;
  for (size_t w = 0; w + 1 < starts.size(); ++w) {
    const size_t lo = starts[w], hi = starts[w + 1];
    long off = 0;
    for (size_t i = lo; i < hi; ++i) {
      at[i] = off;
      off += slot(msgs[i]);
    }
    req.clear();
    owner.clear();
    left.assign(hi - lo, 0);
    int pending = 0;  // requests not yet completed
    auto post = [&](size_t i) {
      unsigned char *p = block.data() + at[i];
      for (long n = msgs[i].bytes; n > 0;) {
        const int k = static_cast<int>(std::min(n, kPiece));
        req.emplace_back();
        if (msgs[i].send)
          MPI_Isend(p, k, MPI_BYTE, msgs[i].peer, tag, comm, &req.back());
        else
          MPI_Irecv(p, k, MPI_BYTE, msgs[i].peer, tag, comm, &req.back());
        owner.push_back(static_cast<int>(i));
        ++left[i - lo];
        ++pending;
        p += k;
        n -= k;
      }
    };
    size_t self_recv = hi;
    for (size_t i = lo; i < hi; ++i)
      if (!msgs[i].send) {
        if (msgs[i].peer == self)
          self_recv = i;
        else
          post(i);
      }
    // Completes what has arrived (waiting for at least one request when
    // wait is set) and unpacks each receive whose pieces are all in.
    auto progress = [&](bool wait) {
      int count = 0;
      done.resize(req.size());
      if (wait)
        MPI_Waitsome(static_cast<int>(req.size()), req.data(), &count, done.data(), MPI_STATUSES_IGNORE);
      else
        MPI_Testsome(static_cast<int>(req.size()), req.data(), &count, done.data(), MPI_STATUSES_IGNORE);
      if (count == MPI_UNDEFINED) {
        pending = 0;
        return;
      }
      pending -= count;
      for (int c = 0; c < count; ++c) {
        const size_t i = static_cast<size_t>(owner[done[c]]);
        if (--left[i - lo] == 0 && !msgs[i].send) unpack(msgs[i].item, block.data() + at[i]);
      }
    };
    for (size_t i = lo; i < hi; ++i)
      if (msgs[i].send) {
        pack(msgs[i].item, block.data() + at[i]);
        if (msgs[i].peer != self) {
          post(i);
        } else if (self_recv < hi) {
          unpack(msgs[self_recv].item, block.data() + at[i]);
          self_recv = hi;
        }
        if (pending > 0) progress(false);
      }
    if (!local_done) {
      local();
      local_done = true;
    }
    while (pending > 0) progress(true);
  }
}

}  // namespace kov::exchange

#endif
