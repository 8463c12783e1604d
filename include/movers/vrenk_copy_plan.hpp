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
// the same schedule. A plan runs only on the pair of arrays it was made
// for: same element types and layouts (extents, blocks, block starts,
// storage orders, local extents, grids over the same processes) and the
// same thread communicator. Given any other array it answers
// KOV_ERR_ARG_SETUP on every process and moves nothing.
//
//   kov::movers::CopyPlan plan(src, dst, perm);
//   for (...) if (int rc = plan.run(src, dst)) return rc;
#pragma once

#include <mpi.h>

#include <vector>

#include "vrenk_exchange.h"
#include "vrenk_movers.h"
#include "vrenk_types.h"

namespace kov::movers {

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
  // no check, the copy only.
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
  void execute(const void *from, void *to) const;
  // One message's box packed from local storage, or unpacked into it; the
  // process's own share copied.
  void pack(int item, const void *from, unsigned char *buf) const;
  void unpack(int item, const unsigned char *buf, void *to) const;
  void own_share(const void *from, void *to) const;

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
};

}  // namespace kov::movers
