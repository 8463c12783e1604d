// Scatter: an array that lies whole on one process, its home, into a
// distributed array. The home starts every owner's message at once, tagged
// with the owner's rank: each goes straight from the home's array with a
// datatype that walks the owner's subgrid in the owner's storage order, so
// MPI packs it into its own transfer buffers (a piece too large for one
// message is packed into a staging area first and sent as several).
// Owners receive straight into their local storage. The home copies its
// own subgrid while the messages travel.
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstring>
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

template <class E>
struct Scatter {
  using T = typename E::bits;

  static std::string site() { return std::string("copy_local_to_global_") + E::kernel_letter; }

  // Offsets that are no stretch of the staging area: no message, or one
  // sent straight from A.
  static constexpr long kSkip = -1, kDirect = -2;

  struct Work {
    VRENK_descriptor_p dst, src;
    MPI_Comm comm;
    int threaded = 0;
    long strides[VRENK_MAX_RANK + 1] = {};
    int *const *owner_maps = nullptr;
    std::vector<int> ranks;    // rank in comm of each linear grid index of B
    std::vector<long> offset;  // by grid index: its stretch of the staging area
    T *staging = nullptr;
    PieceRequests *outbox = nullptr;
    int my_rank = 0, home = 0, next_index = 0, index_total = 0, own_index = -1;
  };

  struct Control {
    VRENK_mutex_t mpi_mutex, next_mutex;
    Work *work = nullptr;
  };

  // The reverse of the gather's placement: the subgrid comes out in its
  // owner's storage order, axis 0 fastest.
  static void pack(int b, const int *ext, const long *strides, long &packed, const int *c,
                   int *const *maps, const T *src, T *piece, int first, int run) {
    if (b > 0) {
      for (int i = 0; i < ext[b]; ++i) {
        if (maps[b][i] == c[b]) pack(b - 1, ext, strides, packed, c, maps, src, piece, first, run);
        src += strides[b];
      }
      return;
    }
    if (first >= 0 && strides[0] == 1) {
      std::memcpy(piece + packed, src + first, sizeof(T) * static_cast<size_t>(run));
      packed += run;
      return;
    }
    if (first >= 0 && strides[0] <= INT_MAX) {
      strided_copy<E>(run, src + first * strides[0], static_cast<int>(strides[0]), piece + packed,
                      1);
      packed += run;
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
        std::memcpy(piece + packed, src + i, sizeof(T) * static_cast<size_t>(j - i));
        packed += j - i;
        i = j;
      }
      return;
    }
    for (int i = 0; i < ext[0]; ++i)
      if (maps[0][i] == c[0]) piece[packed++] = src[i * strides[0]];
  }

  // Packs the subgrid of grid index g into out; returns its element count.
  static long pack_index(const Work &w, int g, T *out, int line) {
    int coords[VRENK_MAX_RANK + 1];
    coords_of(w.dst, g, coords);
    int first = -1, run = -1;
    KOV_i_get_block_dist_vals(w.dst, 0, coords, &first, &run);
    const long n = subgrid_count(w.dst, coords);
    long packed = 0;
    pack(w.dst->rank - 1, w.dst->extents, w.strides, packed, coords, w.owner_maps,
         static_cast<const T *>(w.src->local_data_address), out, first, run);
    if (packed != n) KOV_i_error_internal(site().c_str(), line);
    return n;
  }

  // Starts the messages of the grid indices this thread takes: a piece
  // goes straight from A with a datatype that walks it, or, when it is too
  // large for one message, packed into its stretch of the staging area.
  static void *distribute(void *arg) {
    auto *ctl = static_cast<Control *>(arg);
    Work &w = *ctl->work;
    for (;;) {
      if (w.threaded) mutex_lock(&ctl->next_mutex);
      const int g = w.next_index++;
      if (w.threaded) mutex_unlock(&ctl->next_mutex);
      if (g >= w.index_total) break;
      if (w.offset[g] == kSkip) continue;
      const int e = w.ranks[g];
      if (w.offset[g] == kDirect) {
        int coords[VRENK_MAX_RANK + 1];
        coords_of(w.dst, g, coords);
        MPI_Datatype type =
            piece_type<E>(w.dst->rank, w.dst->extents, w.strides, coords, w.owner_maps);
        if (type == MPI_DATATYPE_NULL) KOV_i_error_internal(site().c_str(), 288);
        if (w.threaded) mutex_lock(&ctl->mpi_mutex);
        w.outbox->post_typed_send(g, w.src->local_data_address, type, e, e, w.comm);
        if (w.threaded) mutex_unlock(&ctl->mpi_mutex);
        continue;
      }
      T *piece = w.staging + w.offset[g];
      const long n = pack_index(w, g, piece, 288);
      if (w.threaded) mutex_lock(&ctl->mpi_mutex);
      w.outbox->template post_send<E>(g, piece, n, e, e, w.comm);
      w.outbox->progress();
      if (w.threaded) mutex_unlock(&ctl->mpi_mutex);
    }
    return nullptr;
  }

  static void run(VRENK_descriptor_p A, VRENK_descriptor_p B) {
    MPI_Comm C = MPI_COMM_NULL;
    int G = 0, me = -1, h = -1;
    KOV_i_copy_get_local_global_parameters(B, A, &C, &G, &me, &h);
    if (C == MPI_COMM_NULL) return;
    if (me != h) {
      long n = B->local_data_address ? 1 : 0;
      for (int i = 0; i < B->rank; ++i) n *= B->subgrid_sizes[i];
      if (n <= 0) return;
      // Messages carry their destination's rank in C as the tag.
      recv_elements<E>(B->local_data_address, n, h, me, C);
      return;
    }

    Work w;
    w.dst = B;
    w.src = A;
    w.comm = C;
    w.my_rank = me;
    w.home = h;
    strides_of(A, w.strides);
    OwnerMaps maps(B);
    w.owner_maps = maps.tables();
    w.ranks = grid_ranks_in(B, C);
    w.index_total = static_cast<int>(w.ranks.size());
    w.offset.assign(w.index_total, kSkip);
    long pieces = 0, room = 0;
    for (int g = 0; g < w.index_total; ++g) {
      int coords[VRENK_MAX_RANK + 1];
      coords_of(B, g, coords);
      const long n = subgrid_count(B, coords);
      const int e = w.ranks[g];
      if (e == MPI_UNDEFINED || n <= 0) continue;
      ++pieces;
      if (e == me) {
        w.own_index = g;
        continue;
      }
      if (n <= kPieceElements) {
        w.offset[g] = kDirect;
        continue;
      }
      w.offset[g] = room;
      room += n;
    }
    Scratch<T> staging(room);
    w.staging = staging.get();
    PieceRequests outbox(w.index_total);
    w.outbox = &outbox;

    Control ctl;
    ctl.work = &w;
    run_loop(
        second_thread_pays(pieces, A), distribute, &ctl, w.threaded,
        [&] {
          VRENK_thread_mutex_init(&ctl.mpi_mutex);
          VRENK_thread_mutex_init(&ctl.next_mutex);
        },
        [&] {
          mutex_destroy(&ctl.mpi_mutex);
          mutex_destroy(&ctl.next_mutex);
        });
    if (w.own_index >= 0) {
      long n = B->local_data_address ? 1 : 0;
      for (int i = 0; i < B->rank; ++i) n *= B->subgrid_sizes[i];
      if (n > 0) {
        outbox.progress();
        pack_index(w, w.own_index, static_cast<T *>(B->local_data_address), 264);
      }
    }
    outbox.wait_all();
  }
};

}  // namespace

#define VRENK_SCATTER(L, suffix, T)                                                              \
  extern "C" void VRENK_i_local_to_global_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) { \
    Scatter<kov::Elem<T>>::run(a, b);                                                            \
  }
KOV_FAMILY_TYPES(VRENK_SCATTER)
#undef VRENK_SCATTER
