// The setup registry every facility keeps its setups in: `kov::Setups<Record>`
// holds the records of one facility under ids 1, 2, 3, ...
//
//   ids      counted per facility and never reused; an id is handed out only
//            when every process of the call's communicator has agreed on it
//            (one all-reduce in the usual case), so ids are equal across the
//            processes of a call even when threads on other communicators
//            register setups of the same facility at the same time
//   leases   a lookup hands out shared ownership of the record: a record
//            another thread removes stays valid until the call that holds
//            the lease returns, and is destroyed by whoever drops it last
//   removal  an unknown id answers 33; a found one is unlinked and the
//            facility's freed value (Record::freed_id, when it has one) is
//            written back through the caller's id
//   shut-down  the list is cleared through the cleanup stack at KOV_exit;
//            records free what they own in their destructors
//
// The mutex is held for the list operation only, never across a collective
// nor while a record is destroyed. A Record also says what it was made for
// (SetupShape), so that a setup handed another array can be refused.
#pragma once

#include <mpi.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_types.h"

namespace kov {

// What an array looked like when a setup was made from it: element type,
// rank, extents, layout (block sizes, block starts, local flags, storage
// order) and the grid's shape and processes.
struct SetupShape {
  int type = 0, rank = 0, major = 0;
  std::vector<int> extents, blocks, starts, local, grid_extents, procs;

  static SetupShape of(VRENK_descriptor_p a);
  // 0 when a is an array of this shape on this grid (and, with layout, in
  // this layout); else the code of the first difference: 51 type, 52 rank,
  // 53 extents, 33 grid or layout.
  int differs(VRENK_descriptor_p a, bool layout = true) const;
};

// Frees an array a setup record owns (its storage and descriptor). While
// the library is up that is VRENK_free; at shut-down, when the cleanup
// stack clears the registries after the grids are gone, the storage and
// the descriptor go without looking at the grid.
void release_owned_array(VRENK_descriptor_p d);

namespace setups_detail {

// The id every process of comm agrees on, claimed from next (guarded by
// mutex, which is never held across the all-reduce). Collective over comm.
int agree_id(MPI_Comm comm, std::mutex &mutex, int &next);

// The calling thread's world: the communicator a setup id is agreed over.
MPI_Comm thread_world();

}  // namespace setups_detail

template <class Record>
class Setups {
 public:
  using Lease = std::shared_ptr<const Record>;

  // The facility's one registry; it lives until the process ends.
  static Setups &get() {
    static Setups *s = new Setups;
    return *s;
  }

  // Registers r under an id agreed over comm and returns the id.
  // Collective over comm: every process of it registers one record.
  int add(std::shared_ptr<Record> r, MPI_Comm comm = setups_detail::thread_world()) {
    const int id = setups_detail::agree_id(comm, mutex_, next_);
    if constexpr (requires { r->setup_id = id; }) r->setup_id = id;
    bool hook = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      list_.emplace(id, std::move(r));
      hook = !hooked_;
      hooked_ = true;
    }
    if (hook) KOV_cleanup_register_func(clear_all);
    return id;
  }

  // The record with that id, or null.
  Lease find(int id) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = list_.find(id);
    return it == list_.end() ? nullptr : Lease(it->second);
  }

  // Unlinks the record *id: 0 (and the freed value written back), or 33.
  // The record goes when its last lease does.
  int remove(int *id) {
    std::shared_ptr<Record> gone;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto it = list_.find(*id);
      if (it == list_.end()) return KOV_ERR_ARG_SETUP;
      gone = std::move(it->second);
      list_.erase(it);
    }
    if constexpr (requires { Record::freed_id; }) *id = Record::freed_id;
    return 0;
  }

  // Drops every record (the ids stay used).
  void clear() {
    std::map<int, std::shared_ptr<Record>> gone;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      gone.swap(list_);
      hooked_ = false;
    }
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return list_.size();
  }

 private:
  Setups() = default;
  static void clear_all() { get().clear(); }

  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<Record>> list_;
  int next_ = 1;
  bool hooked_ = false;  // clear_all is on the cleanup stack of this run
};

}  // namespace kov
