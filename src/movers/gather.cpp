// Gather: a distributed array into an array that lies whole on one
// process, its home. Every owner sends its whole subgrid in one message;
// the home places its own piece first, then the others as they arrive,
// with a second thread sharing the receiving and placing when that pays.
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "native_threads.h"
#include "owner_maps.h"
#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"
#include "vrenk_threads.h"

namespace {

using namespace kov::movers;

long local_count(VRENK_descriptor_p d) {
  if (!d->local_data_address) return 0;
  long n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i];
  return n;
}

template <class E>
struct Gather {
  using T = typename E::bits;

  static std::string site() { return std::string("copy_global_to_local_") + E::kernel_letter; }

  // Tags run 1 .. 32000 and again from 1, one counter per element type.
  static int next_tag() {
    static std::mutex gather_tag_mutex;
    static int gather_tag_counter = 1;
    std::lock_guard<std::mutex> hold(gather_tag_mutex);
    const int tag = gather_tag_counter;
    gather_tag_counter = tag + 1 > 32000 ? 1 : tag + 1;
    return tag;
  }

  struct Work {
    VRENK_descriptor_p src, dst;
    MPI_Comm comm;
    int threaded = 0, own_pending = 0, probing = 1, home = 0, tag = 0;
    long strides[VRENK_MAX_RANK + 1] = {};
    int *const *owner_maps = nullptr;
    long largest_piece = 0;
    int piece_total = 0, pieces_done = 0, piece_entries = 0;
    // By rank: the piece it sends (-1: none). By piece: owner rank, its
    // linear grid index and element count (0 once taken).
    std::vector<int> piece_of_rank, piece_rank, piece_grid_index;
    std::vector<long> piece_count;
  };

  struct Control {
    VRENK_mutex_t mutex;
    VRENK_cond_t cond;
    int mpi_busy = 0;
    Work *work = nullptr;
  };

  // Places one piece, consumed in its owner's storage order (axis 0
  // fastest), walking B's global indices with the last axis outermost.
  static void place(int b, const int *ext, const long *strides, long &placed, const int *c,
                    int *const *maps, const T *piece, T *dst, int first, int run) {
    if (b > 0) {
      for (int i = 0; i < ext[b]; ++i) {
        if (maps[b][i] == c[b]) place(b - 1, ext, strides, placed, c, maps, piece, dst, first, run);
        dst += strides[b];
      }
      return;
    }
    if (first >= 0 && strides[0] <= INT_MAX) {
      strided_copy<E>(run, piece + placed, 1, dst + first * strides[0],
                      static_cast<int>(strides[0]));
      placed += run;
      return;
    }
    for (int i = 0; i < ext[0]; ++i)
      if (maps[0][i] == c[0]) dst[i * strides[0]] = piece[placed++];
  }

  static void *collect(void *arg) {
    auto *ctl = static_cast<Control *>(arg);
    Work &w = *ctl->work;
    std::vector<T> buffer(std::max(w.largest_piece, 1L));
    const int rank = w.src->rank;
    for (;;) {
      int own = 0;
      if (w.threaded) {
        mutex_lock(&ctl->mutex);
        while (ctl->mpi_busy) cond_wait(&ctl->cond, &ctl->mutex);
        if (w.pieces_done >= w.piece_total) {
          mutex_unlock(&ctl->mutex);
          break;
        }
        ctl->mpi_busy = 1;
        own = w.own_pending;
        w.own_pending = 0;
        mutex_unlock(&ctl->mutex);
      } else {
        if (w.pieces_done >= w.piece_total) break;
        own = w.own_pending;
        w.own_pending = 0;
      }
      int piece = -1;
      const T *source = buffer.data();
      if (own) {
        piece = w.piece_of_rank[w.home];
        source = static_cast<const T *>(w.src->local_data_address);
      } else {
        if (w.probing) {
          MPI_Status st;
          MPI_Probe(MPI_ANY_SOURCE, w.tag, w.comm, &st);
          const int s = st.MPI_SOURCE;
          piece = w.piece_of_rank[s];
          // A message of another gather with the same tag: take the
          // pieces in table order from here on.
          if (piece < 0 || w.piece_count[piece] <= 0) {
            w.probing = 0;
            piece = -1;
          }
        }
        if (piece < 0) {
          for (int i = 0; i < w.piece_entries; ++i)
            if (w.piece_rank[i] != w.home && w.piece_count[i] > 0) {
              piece = i;
              break;
            }
          if (piece < 0) KOV_i_error_internal(site().c_str(), 326);
        }
        recv_elements<E>(buffer.data(), w.piece_count[piece], w.piece_rank[piece], w.tag, w.comm);
      }
      const long count = w.piece_count[piece];
      if (w.threaded) {
        mutex_lock(&ctl->mutex);
        ++w.pieces_done;
        w.piece_count[piece] = 0;
        ctl->mpi_busy = 0;
        cond_signal(&ctl->cond);
        mutex_unlock(&ctl->mutex);
      } else {
        ++w.pieces_done;
        w.piece_count[piece] = 0;
      }
      int coords[VRENK_MAX_RANK + 1];
      coords_of(w.src, w.piece_grid_index[piece], coords);
      int first = -1, run = -1;
      KOV_i_get_block_dist_vals(w.src, 0, coords, &first, &run);
      long placed = 0;
      place(rank - 1, w.src->extents, w.strides, placed, coords, w.owner_maps, source,
            static_cast<T *>(w.dst->local_data_address), first, run);
      if (placed != count) KOV_i_error_internal(site().c_str(), 390);
    }
    return nullptr;
  }

  static void run(VRENK_descriptor_p A, VRENK_descriptor_p B) {
    MPI_Comm C = MPI_COMM_NULL;
    int grid_count = 0, me = -1, h = -1;
    KOV_i_copy_get_local_global_parameters(A, B, &C, &grid_count, &me, &h);
    if (C == MPI_COMM_NULL) return;
    int tag = me == h ? next_tag() : 0;
    MPI_Bcast(&tag, 1, MPI_INT, h, C);
    if (me != h) {
      const long n = local_count(A);
      if (n > 0) send_elements<E>(A->local_data_address, n, h, tag, C);
      return;
    }

    Work w;
    w.src = A;
    w.dst = B;
    w.comm = C;
    w.home = h;
    w.tag = tag;
    int P = 1;
    MPI_Comm_size(C, &P);
    // Grid index of each rank of C (-1 outside A's grid).
    std::vector<int> index_of(P, -1);
    const std::vector<int> ranks = grid_ranks_in(A, C);
    for (size_t g = 0; g < ranks.size(); ++g)
      if (ranks[g] != MPI_UNDEFINED && ranks[g] >= 0 && ranks[g] < P) index_of[ranks[g]] = static_cast<int>(g);
    w.piece_of_rank.assign(P, -1);
    w.piece_rank.assign(P, -1);
    w.piece_grid_index.assign(P, -1);
    w.piece_count.assign(P, 0);
    int pieces = 0;
    for (int j = 0; j < P; ++j) {
      if (index_of[j] < 0) continue;
      int coords[VRENK_MAX_RANK + 1];
      coords_of(A, index_of[j], coords);
      const long count = subgrid_count(A, coords);
      w.largest_piece = std::max(w.largest_piece, count);
      if (count <= 0) continue;
      w.piece_of_rank[j] = pieces;
      w.piece_rank[pieces] = j;
      w.piece_grid_index[pieces] = index_of[j];
      w.piece_count[pieces] = count;
      if (j == h) w.own_pending = 1;
      ++pieces;
    }
    w.piece_total = w.piece_entries = pieces;
    strides_of(B, w.strides);
    OwnerMaps maps(A);
    w.owner_maps = maps.tables();

    Control ctl;
    ctl.work = &w;
    run_loop(
        second_thread_pays(pieces, B), collect, &ctl, w.threaded,
        [&] {
          VRENK_thread_mutex_init(&ctl.mutex);
          VRENK_thread_cond_init(&ctl.cond);
        },
        [&] {
          mutex_destroy(&ctl.mutex);
          cond_destroy(&ctl.cond);
        });
  }
};

}  // namespace

#define VRENK_GATHER(L, suffix, T)                                                               \
  extern "C" void VRENK_i_global_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) { \
    Gather<kov::Elem<T>>::run(a, b);                                                             \
  }
KOV_FAMILY_TYPES(VRENK_GATHER)
#undef VRENK_GATHER
