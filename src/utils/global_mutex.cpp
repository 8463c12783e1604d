// The mutex held across processes: one process of a group (the locker)
// holds a process-local mutex while every member synchronises with it,
// and all members check that they entered the same critical section.
//
// A member entering may wait for as long as another thread of the
// locker's process holds the section, which can be a whole iterative
// solve. It does not wait inside a blocking MPI call: in multithreaded mode
// a thread blocked in an MPI wait drives the message progress of its whole
// process, and every message of the thread working in the section then
// completes only through a hand-off between the two threads, which slows
// that thread's collectives many times over. The entering messages are
// nonblocking, tested with a sleep between the tests. Leaving is a barrier
// of members that finish the same collective work together, a short wait.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <mpi.h>

#include "native_threads.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_thread_comm.h"

namespace {

// Waits for request without holding MPI's progress engine between tests;
// the pause doubles from a microsecond up to a millisecond.
void wait_aside(MPI_Request *request) {
  constexpr std::chrono::microseconds kLongestPause{1000};
  std::chrono::microseconds pause{1};
  for (int done = 0;;) {
    MPI_Test(request, &done, MPI_STATUS_IGNORE);
    if (done) return;
    std::this_thread::sleep_for(pause);
    pause = std::min(2 * pause, kLongestPause);
  }
}

void recv_aside(int *value, int source, int tag, MPI_Comm comm) {
  MPI_Request request;
  MPI_Irecv(value, 1, MPI_INT, source, tag, comm, &request);
  wait_aside(&request);
}

}  // namespace

extern "C" {

int qs_int_compare(const void *a, const void *b) {
  const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

void find_barrier_locker(MPI_Comm group, MPI_Comm comm, int *locker, int *broadcast, int *members,
                         int *scratch) {
  if (comm == MPI_COMM_NULL) KOV_i_error_internal("vrenk_threads", 820);
  int r = MPI_UNEQUAL;
  if (group == comm)
    r = MPI_IDENT;
  else
    MPI_Comm_compare(group, comm, &r);
  MPI_Group gg, cg;
  if (r == MPI_IDENT || r == MPI_CONGRUENT) {
    *broadcast = 1;
    *locker = 0;
    return;
  }
  MPI_Comm_group(group, &gg);
  MPI_Comm_group(comm, &cg);
  if (r == MPI_SIMILAR) {
    int zero = 0, in_comm = MPI_UNDEFINED;
    MPI_Group_translate_ranks(gg, 1, &zero, cg, &in_comm);
    MPI_Group_free(&gg);
    MPI_Group_free(&cg);
    if (in_comm == MPI_UNDEFINED) KOV_i_error_internal("vrenk_threads", 873);
    *broadcast = 1;
    *locker = in_comm;
    return;
  }
  if (r != MPI_UNEQUAL) KOV_i_error_internal("vrenk_threads", 913);
  int n = 0, nc = 0;
  MPI_Comm_size(group, &n);
  MPI_Comm_size(comm, &nc);
  if (nc < n) KOV_i_error_internal("vrenk_threads", 892);
  for (int k = 0; k < n; ++k) scratch[k] = k;
  MPI_Group_translate_ranks(gg, n, scratch, cg, members);
  MPI_Group_free(&gg);
  MPI_Group_free(&cg);
  std::qsort(members, n, sizeof(int), qs_int_compare);
  *broadcast = 0;
  *locker = members[0];
}

void barrier_on_plist(const int *members, int count, int me, int locker, int *value, MPI_Comm comm) {
  const int tag = VRENK_i_get_thread_cookie();
  bool listed = me == locker;
  for (int k = 0; k < count && !listed; ++k) listed = members[k] == me;
  if (!listed) KOV_i_error_internal("vrenk_threads", 1009);
  if (me == locker) {
    for (int k = 0; k < count; ++k)
      if (members[k] != locker) {
        int dummy;
        recv_aside(&dummy, members[k], tag, comm);
      }
    for (int k = 0; k < count; ++k)
      if (members[k] != locker) MPI_Send(value, 1, MPI_INT, members[k], tag, comm);
    return;
  }
  int cookie = tag;
  MPI_Send(&cookie, 1, MPI_INT, locker, tag, comm);
  recv_aside(value, locker, tag, comm);
}

namespace {

// Locker and mode of one critical section, and the members in list mode.
struct Section {
  int locker = 0, broadcast = 1, n = 0, me = 0, size = 1;
  std::vector<int> members;
  Section(MPI_Comm group, MPI_Comm comm) {
    MPI_Comm_size(group, &n);
    MPI_Comm_size(comm, &size);
    MPI_Comm_rank(comm, &me);
    std::vector<int> scratch(2 * n + 1);
    members.resize(n + 1);
    find_barrier_locker(group, comm, &locker, &broadcast, members.data(), scratch.data());
  }
};

}  // namespace

void KOV_thread_global_mutex_lock(VRENK_mutex_t *mutex, MPI_Comm group, MPI_Comm comm, int site) {
  if (!VRENK_i_mt_is_enabled() || group == MPI_COMM_NULL || comm == MPI_COMM_NULL) return;
  Section s(group, comm);
  int value = site;
  if (s.me == s.locker) mutex_lock(mutex);
  if (s.size > 1) {
    if (s.broadcast) {
      MPI_Request request;
      MPI_Ibcast(&value, 1, MPI_INT, s.locker, comm, &request);
      wait_aside(&request);
    } else {
      barrier_on_plist(s.members.data(), s.n, s.me, s.locker, &value, comm);
    }
  }
  if (value != site) KOV_i_error_internal("vrenk_threads", 1105);
}

void KOV_thread_global_mutex_unlock(VRENK_mutex_t *mutex, MPI_Comm group, MPI_Comm comm) {
  if (!VRENK_i_mt_is_enabled() || group == MPI_COMM_NULL || comm == MPI_COMM_NULL) return;
  Section s(group, comm);
  if (s.size > 1) {
    if (s.broadcast) {
      MPI_Barrier(comm);
    } else {
      int dummy = 3;
      barrier_on_plist(s.members.data(), s.n, s.me, s.locker, &dummy, comm);
    }
  }
  if (s.me == s.locker) mutex_unlock(mutex);
}

}  // extern "C"
