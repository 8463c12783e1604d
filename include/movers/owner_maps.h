// What the movers' kernels share: the owner maps of a distributed array, a
// grid's processes as ranks of the copy's communicator, the decision on a
// second thread at the single-process end, and the typed transfers and
// strided copies.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_threads.h"
#include "vrenk_types.h"

namespace kov::movers {

// Per axis, the grid coordinate holding each global index. Blocks are
// counted from the block start, as the subgrid extents count them, so a
// non-zero start shifts the map: index j lies on ((j / nb) + start) mod P.
// Axes beyond the grid's rank lie whole on every process (coordinate 0).
class OwnerMaps {
 public:
  explicit OwnerMaps(VRENK_descriptor_p d);
  ~OwnerMaps();
  OwnerMaps(const OwnerMaps &) = delete;
  OwnerMaps &operator=(const OwnerMaps &) = delete;
  int *const *tables() const { return tables_; }

 private:
  int rank_;
  int *tables_[VRENK_MAX_RANK + 1] = {};
};

// Grid extents and coordinates of linear grid index g (the grid's own
// order), with axes beyond the grid's rank of extent 1.
void grid_extents_of(VRENK_descriptor_p d, int *extents);
void coords_of(VRENK_descriptor_p d, int g, int *coords);

// Element count of the subgrid that grid coordinates c hold.
long subgrid_count(VRENK_descriptor_p d, const int *c);

// Rank in comm of the process at each linear grid index (MPI_UNDEFINED
// for one outside comm); works on processes outside the grid too.
std::vector<int> grid_ranks_in(VRENK_descriptor_p d, MPI_Comm comm);

// Whether the single-process end runs a second thread: multithreaded
// mode, one node, more than 1.1 processors per process, more than two
// pieces, no small-problem hint, and more than 3,000,000 bytes.
bool second_thread_pays(long pieces, VRENK_descriptor_p single);

// Element strides of a single-process array in its own storage order.
void strides_of(VRENK_descriptor_p d, long *strides);

// Runs loop(arg) on the calling thread and, when `two` holds and a second
// thread starts, on that thread too; init and fini bracket the shared
// state's life. `threaded` tells the loop whether it has company.
template <class Init, class Fini>
void run_loop(bool two, void *(*loop)(void *), void *arg, int &threaded, Init init, Fini fini) {
  VRENK_thread_t helper{};
  if (two) {
    threaded = 1;
    init();
    if (VRENK_thread_create_lwp(&helper, loop, arg) != 0) threaded = 0;
  }
  const bool joined = threaded;
  loop(arg);
  if (joined) VRENK_thread_join(helper, nullptr);
  if (two) fini();
}

// Strided copy of n elements of type E: the BLAS one, or the library's own
// for integers.
template <class E>
void strided_copy(int n, const void *x, int incx, void *y, int incy) {
  using T = typename E::type;
  if constexpr (std::is_same_v<T, int>)
    kov_i_icopy_(&n, static_cast<const int32_t *>(x), &incx, static_cast<int32_t *>(y), &incy);
  else
    kov::la::copy(&n, static_cast<const T *>(x), &incx, static_cast<T *>(y), &incy);
}

// Blocking transfers of n elements of any count, in pieces an int counts.
constexpr long kPieceElements = 1L << 28;

template <class E>
void send_elements(const void *data, long n, int dest, int tag, MPI_Comm comm) {
  auto *p = static_cast<const typename E::bits *>(data);
  do {
    const long k = std::min(n, kPieceElements);
    MPI_Send(p, static_cast<int>(k * E::factor), E::mpi(), dest, tag, comm);
    p += k;
    n -= k;
  } while (n > 0);
}

template <class E>
void recv_elements(void *data, long n, int src, int tag, MPI_Comm comm) {
  auto *p = static_cast<typename E::bits *>(data);
  do {
    const long k = std::min(n, kPieceElements);
    MPI_Recv(p, static_cast<int>(k * E::factor), E::mpi(), src, tag, comm, MPI_STATUS_IGNORE);
    p += k;
    n -= k;
  } while (n > 0);
}

}  // namespace kov::movers
