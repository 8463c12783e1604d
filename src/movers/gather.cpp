// Gather: a distributed array into an array that lies whole on one
// process, its home. Every owner sends its whole subgrid in one message;
// the home posts a receive for every piece at once, each into its own
// stretch of one staging area, places its own piece while the others
// travel and places each other piece as soon as it has arrived, so no
// sender waits on a slower one. When a second thread pays, it places the
// pieces that have arrived while the calling thread keeps receiving.
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "native_threads.h"
#include "owner_maps.h"
#include "piece_requests.h"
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
    int threaded = 0, home = 0, tag = 0;
    long strides[VRENK_MAX_RANK + 1] = {};
    int *const *owner_maps = nullptr;
    int piece_total = 0;
    // By rank: the piece it sends (-1: none). By piece: owner rank, its
    // linear grid index, element count and place in the staging area.
    std::vector<int> piece_of_rank, piece_rank, piece_grid_index;
    std::vector<long> piece_count, piece_offset;
    T *staging = nullptr;
  };

  // Pieces received and not yet placed, handed from the receiving thread
  // to whichever thread is free to place them.
  struct Control {
    VRENK_mutex_t mutex;
    VRENK_cond_t cond;
    std::vector<int> ready;
    size_t next = 0;
    bool all_received = false;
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
    if (first >= 0 && strides[0] == 1) {
      std::memcpy(dst + first, piece + placed, sizeof(T) * static_cast<size_t>(run));
      placed += run;
      return;
    }
    if (first >= 0 && strides[0] <= INT_MAX) {
      strided_copy<E>(run, piece + placed, 1, dst + first * strides[0],
                      static_cast<int>(strides[0]));
      placed += run;
      return;
    }
    if (strides[0] == 1) {
      // Several blocks along axis 0: one copy per run of owned indices.
      for (int i = 0; i < ext[0];) {
        if (maps[0][i] != c[0]) {
          ++i;
          continue;
        }
        int j = i + 1;
        while (j < ext[0] && maps[0][j] == c[0]) ++j;
        std::memcpy(dst + i, piece + placed, sizeof(T) * static_cast<size_t>(j - i));
        placed += j - i;
        i = j;
      }
      return;
    }
    for (int i = 0; i < ext[0]; ++i)
      if (maps[0][i] == c[0]) dst[i * strides[0]] = piece[placed++];
  }

  static void place_piece(const Work &w, int piece) {
    const T *source = w.piece_rank[piece] == w.home
                          ? static_cast<const T *>(w.src->local_data_address)
                          : w.staging + w.piece_offset[piece];
    int coords[VRENK_MAX_RANK + 1];
    coords_of(w.src, w.piece_grid_index[piece], coords);
    int first = -1, run = -1;
    KOV_i_get_block_dist_vals(w.src, 0, coords, &first, &run);
    long placed = 0;
    place(w.src->rank - 1, w.src->extents, w.strides, placed, coords, w.owner_maps, source,
          static_cast<T *>(w.dst->local_data_address), first, run);
    if (placed != w.piece_count[piece]) KOV_i_error_internal(site().c_str(), 390);
  }

  // The placing loop of the second thread, and of the calling thread once
  // everything has arrived: takes ready pieces until none is left to come.
  static void *collect(void *arg) {
    auto *ctl = static_cast<Control *>(arg);
    for (;;) {
      mutex_lock(&ctl->mutex);
      while (ctl->next == ctl->ready.size() && !ctl->all_received) cond_wait(&ctl->cond, &ctl->mutex);
      if (ctl->next == ctl->ready.size()) {
        mutex_unlock(&ctl->mutex);
        break;
      }
      const int piece = ctl->ready[ctl->next++];
      mutex_unlock(&ctl->mutex);
      place_piece(*ctl->work, piece);
    }
    return nullptr;
  }

  static void hand_over(Control &ctl, int piece) {
    mutex_lock(&ctl.mutex);
    ctl.ready.push_back(piece);
    cond_signal(&ctl.cond);
    mutex_unlock(&ctl.mutex);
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
    w.piece_offset.assign(P, 0);
    int pieces = 0, own = -1;
    long room = 0;
    for (int j = 0; j < P; ++j) {
      if (index_of[j] < 0) continue;
      int coords[VRENK_MAX_RANK + 1];
      coords_of(A, index_of[j], coords);
      const long count = subgrid_count(A, coords);
      if (count <= 0) continue;
      w.piece_of_rank[j] = pieces;
      w.piece_rank[pieces] = j;
      w.piece_grid_index[pieces] = index_of[j];
      w.piece_count[pieces] = count;
      if (j == h) {
        own = pieces;
      } else {
        w.piece_offset[pieces] = room;
        room += count;
      }
      ++pieces;
    }
    w.piece_total = pieces;
    strides_of(B, w.strides);
    OwnerMaps maps(A);
    w.owner_maps = maps.tables();
    Scratch<T> staging(room);
    w.staging = staging.get();

    // Every receive is posted before anything is placed, in table order;
    // each names its sender, so MPI's order between one pair of processes
    // keeps apart gathers that share a tag.
    PieceRequests inbox(pieces);
    for (int i = 0; i < pieces; ++i)
      if (i != own)
        inbox.post_recv<E>(i, w.staging + w.piece_offset[i], w.piece_count[i], w.piece_rank[i], tag, C);
    const int remote = pieces - (own >= 0);

    Control ctl;
    ctl.work = &w;
    VRENK_thread_t helper{};
    if (second_thread_pays(pieces, B)) {
      VRENK_thread_mutex_init(&ctl.mutex);
      VRENK_thread_cond_init(&ctl.cond);
      w.threaded = 1;
      if (VRENK_thread_create_lwp(&helper, collect, &ctl) != 0) {
        w.threaded = 0;
        mutex_destroy(&ctl.mutex);
        cond_destroy(&ctl.cond);
      }
    }
    if (!w.threaded) {
      if (own >= 0) place_piece(w, own);
      for (int got = 0; got < remote;) {
        const int piece = inbox.wait_any();
        if (piece < 0) continue;
        place_piece(w, piece);
        ++got;
      }
      return;
    }
    if (own >= 0) hand_over(ctl, own);
    for (int got = 0; got < remote;) {
      const int piece = inbox.wait_any();
      if (piece < 0) continue;
      hand_over(ctl, piece);
      ++got;
    }
    mutex_lock(&ctl.mutex);
    ctl.all_received = true;
    cond_broadcast(&ctl.cond);
    mutex_unlock(&ctl.mutex);
    collect(&ctl);
    VRENK_thread_join(helper, nullptr);
    mutex_destroy(&ctl.mutex);
    cond_destroy(&ctl.cond);
  }
};

}  // namespace

#define VRENK_GATHER(L, suffix, T)                                                               \
  extern "C" void VRENK_i_global_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) { \
    Gather<kov::Elem<T>>::run(a, b);                                                             \
  }
KOV_FAMILY_TYPES(VRENK_GATHER)
#undef VRENK_GATHER
