// A data-movement plan: the redistribution of one block-cyclic layout into
// another, computed once from the two layouts and run on given storage as
// many times as needed.
//
// Making a plan is local (no message): it reads the two descriptors and
// keeps what the engine derives from them alone: per axis the runs this
// process's box with each partner coordinate occupies in local storage and
// in the message, the storage strides, the list of messages (peer,
// direction, bytes, schedule key) and the pairing of the process's own
// share. Its tables grow with the local runs and the number of partners,
// never with the data.
//
// Running a plan is collective over the union of the two grids, exactly as
// one VRENK_i_new_send call: the same processes exchange the same bytes in
// the same schedule (a box a reader takes from its sender's storage by the
// single-copy path moves between the same two processes; which boxes take
// that path is agreed on the first run and kept). A plan runs only on the
// pair of arrays it was made for: same element types and layouts
// (extents, blocks, block starts, storage orders, local extents, grids
// over the same processes) and the same thread communicator. Given any
// other array it answers KOV_ERR_ARG_SETUP on every process and moves
// nothing.
//
//   kov::movers::CopyPlan plan(src, dst, perm);
//   for (...) if (int rc = plan.run(src, dst)) return rc;
#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "vrenk_exchange.h"
#include "vrenk_movers.h"
#include "vrenk_types.h"

namespace kov::movers {

// Boxes of at least this many bytes may move by the single-copy path.
constexpr long kSingleCopyFloor = 256L << 10;

// When the single-copy path is tried: boxes of at least box bytes whose
// ranges in the sender's storage average sender_range bytes; the reader
// reads straight into its storage where its ranges average reader_range
// bytes, else through a buffer of piece bytes. The same on every process
// (plans made afterwards read it; tests lower it to reach every branch on
// small arrays). The setter returns the previous values.
struct SingleCopyTuning {
  long box, sender_range, reader_range, piece;
};
SingleCopyTuning single_copy_tuning();
SingleCopyTuning set_single_copy_tuning(const SingleCopyTuning &t);
// Allows or refuses the single-copy path on the calling process (a
// process that refuses it makes every pair it belongs to take the packed
// exchange); returns the previous setting. Allowed by default.
bool set_single_copy_allowed(bool allowed);

// Every layout field a plan derives anything from (element type, extents,
// blocks, block starts, local extents, storage order, the grid's shape and
// processes), in one order: a layout's record, and whether an array has
// the recorded layout.
std::vector<int> layout_record(VRENK_descriptor_p d);
bool layout_matches(const std::vector<int> &record, VRENK_descriptor_p d);

class CopyPlan {
 public:
  // Plans the copy of every element of src into dst: source axis i goes to
  // destination axis perm[i] (null: the identity). The caller guarantees
  // what VRENK_i_new_send requires (equal ranks and element sizes,
  // matching extents, one storage order above rank 1).
  CopyPlan(VRENK_descriptor_p src, VRENK_descriptor_p dst, const int *perm = nullptr);
  CopyPlan(const CopyPlan &) = delete;
  CopyPlan &operator=(const CopyPlan &) = delete;
  CopyPlan(CopyPlan &&) = default;
  CopyPlan &operator=(CopyPlan &&) = default;
  ~CopyPlan() = default;

  // Whether src and dst are arrays of the layouts the plan was made for,
  // on the thread communicator it was made on.
  bool fits(VRENK_descriptor_p src, VRENK_descriptor_p dst) const;

  // Copies src's local data into dst's: 0, or KOV_ERR_ARG_SETUP when the
  // arrays do not fit the plan.
  int run(VRENK_descriptor_p src, VRENK_descriptor_p dst) const;
  // The same on other storage of those layouts: from holds a local share
  // of src's layout, to one of dst's (a copy of the source, a work array).
  int run(VRENK_descriptor_p src, const void *from, VRENK_descriptor_p dst, void *to) const;

  // The same on storage the caller has already found to hold the layouts
  // the plan was made for (its record of them, on the plan's communicator):
  // no check, the copy only, by the packed exchange.
  void run_checked(const void *from, void *to) const { execute(from, to); }

  // Several such copies (at most kMaxJobs plans made on one thread
  // communicator, storage checked by the caller) in one exchange: the
  // plans' boxes for one partner and direction travel as one message, in
  // job order, so that one pair exchanges once for all the copies. The
  // same processes exchange the same elements as in the single runs, and
  // the joint message takes the pair's key: the argument that a single run
  // cannot deadlock holds for it unchanged.
  static constexpr int kMaxJobs = 4;
  struct Job {
    const CopyPlan *plan;
    const void *from;
    void *to;
  };
  static void run_together(const Job *jobs, int n);

  // Bytes the plan's tables take (for tests of its bound).
  long table_bytes() const;
  // Messages of the last run that moved by the single-copy path (reads
  // and boxes read from this process), for tests.
  int single_copies() const { return single_copies_; }

 private:
  // Per axis of one direction: for each partner coordinate c along the
  // axis, its runs in local storage and in the message,
  // [first[c], first[c + 1]), and their total length total[c].
  struct AxisRuns {
    std::vector<interval_run> local, msg;
    std::vector<int> first, total;
  };

  // Points the copy at coordinate c[i]'s runs of every axis and gives the
  // message's strides.
  void select(const std::vector<AxisRuns> &side, const int *c, const interval_run **local,
              const interval_run **msg, int *counts, int *msg_strides) const;
  void execute(VRENK_descriptor_p src, const void *from, VRENK_descriptor_p dst, void *to) const;
  // The packed exchange alone, for storage the caller has checked (the
  // kept copies of small calls): every process of a pair takes it there.
  void execute(const void *from, void *to) const;
  // Moves the boxes the single-copy path takes (each reader reads its
  // boxes straight from the senders' storage) and lists in packed the
  // messages left to the packed exchange.
  void read_direct(VRENK_descriptor_p src, const void *from, VRENK_descriptor_p dst, void *to,
                   std::vector<kov::exchange::Message> &packed) const;
  // Reads receive item's box from the sender's storage, as the sender's
  // offer tells where; false when the kernel refuses.
  struct Offer;
  bool read_box(VRENK_descriptor_p src, VRENK_descriptor_p dst, int item, const Offer &offer,
                void *to) const;
  // One message's box packed from local storage, or unpacked into it; the
  // process's own share copied.
  void pack(int item, const void *from, unsigned char *buf) const;
  void unpack(int item, const unsigned char *buf, void *to) const;
  void own_share(const void *from, void *to) const;
  // Whether the sender side of send item admits the path: its box is
  // long runs of the source storage.
  bool long_runs(int item) const;
  // Packs the boxes of send items items[q] into buf + at[q], a piece of
  // each in turn along the boxes' outermost axis.
  void pack_together(const std::vector<int> &items, const void *from, unsigned char *buf,
                     const std::vector<long> &at) const;

  std::vector<int> src_layout_, dst_layout_;  // what the plan was made for
  MPI_Comm world_ = MPI_COMM_NULL;
  bool idle_ = true;  // nothing to send or receive on this process
  int rank_ = 0, size_ = 0;
  char order_ = 'C';                            // storage order of the source, that of the messages
  long share_ = 0;                              // larger local share, for the exchange's budget
  std::vector<int> src_strides_, dst_strides_;  // destination strides by source axis
  std::vector<AxisRuns> send_, recv_;
  std::vector<kov::exchange::Message> msgs_;  // item: index into coords_ / rank_
  std::vector<int> coords_;                   // per message, partner coordinate per axis
  bool own_ = false;                          // the process copies a share to itself
  std::vector<interval_run> own_src_, own_dst_;
  std::vector<int> own_first_;  // axis i's pairs: [own_first_[i], own_first_[i + 1])
  std::vector<int> perm_, my_dst_c_;  // the axis map; this process's destination coordinates
  // Per message: whether it goes through the packed exchange. Messages
  // below the single-copy floor always do; a pair whose reader refused the
  // path once keeps to the packed exchange for the plan's life (both
  // sides learn it from the reader's answer).
  mutable std::vector<char> packed_;
  mutable int single_copies_ = 0;
};

}  // namespace kov::movers
