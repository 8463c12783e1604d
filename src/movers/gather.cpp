// Gather: a distributed array into an array that lies whole on one
// process, its home. Every owner sends its whole subgrid, in its storage
// order, as a train of messages of at most kChunkBytes. The home gives
// each sender two slots of that size, keeps a receive posted into each,
// and places every chunk as soon as it has arrived, while it is still in
// cache, reposting the slot for the sender's next chunk: no sender waits
// on a slower one, the home never holds more than two chunks per sender,
// and each element is copied once by MPI and once into place.
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "owner_maps.h"
#include "piece_requests.h"
#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"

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

  // Chunks of a piece: the elements [k c, (k + 1) c) for c elements of
  // kChunkBytes, the last one shorter.
  static constexpr long kChunkBytes = 1L << 20;
  static constexpr long kChunk = std::max(1L, kChunkBytes / static_cast<long>(sizeof(T)));
  static constexpr int kSlots = 2;

  struct Work {
    VRENK_descriptor_p src, dst;
    MPI_Comm comm;
    int home = 0, tag = 0;
    long strides[VRENK_MAX_RANK + 1] = {};
    int *const *owner_maps = nullptr;
    int piece_total = 0;
    // By rank: the piece it sends (-1: none). By piece: owner rank, its
    // linear grid index and element count.
    std::vector<int> piece_of_rank, piece_rank, piece_grid_index;
    std::vector<long> piece_count;
  };

  // Where one piece goes in B, and the elements [lo, hi) of it that a
  // chunk at source holds.
  struct Placing {
    const int *ext;
    const long *strides;
    int *const *maps;
    const int *c;
    const long *below;  // below[b]: piece elements under one owned index of axis b
    int first, run;
    long lo, hi;
    const T *source;
  };

  // Copies the piece elements [from, from + len) that fall into the chunk
  // to dst, dst stepping by stride.
  static void copy_part(const Placing &p, long from, long len, T *dst, long stride) {
    const long a = std::max(from, p.lo), b = std::min(from + len, p.hi);
    if (a >= b) return;
    const T *in = p.source + (a - p.lo);
    T *out = dst + (a - from) * stride;
    if (stride == 1)
      std::memcpy(out, in, sizeof(T) * static_cast<size_t>(b - a));
    else if (stride <= INT_MAX)
      strided_copy<E>(static_cast<int>(b - a), in, 1, out, static_cast<int>(stride));
    else
      for (long i = 0; i < b - a; ++i) out[i * stride] = in[i];
  }

  // Places the chunk's part of the piece, whose elements come in the
  // owner's storage order (axis 0 fastest), walking B's global indices
  // with the last axis outermost and passing over whole sub-blocks that
  // lie outside the chunk.
  static void place(const Placing &p, int b, long &placed, T *dst) {
    if (placed >= p.hi) return;
    if (b > 0) {
      for (int i = 0; i < p.ext[b] && placed < p.hi; ++i) {
        if (p.maps[b][i] != p.c[b]) continue;
        if (placed + p.below[b] <= p.lo)
          placed += p.below[b];
        else
          place(p, b - 1, placed, dst + i * p.strides[b]);
      }
      return;
    }
    if (p.first >= 0) {
      copy_part(p, placed, p.run, dst + p.first * p.strides[0], p.strides[0]);
      placed += p.run;
      return;
    }
    // Several blocks along axis 0: one copy per run of owned indices.
    for (int i = 0; i < p.ext[0];) {
      if (p.maps[0][i] != p.c[0]) {
        ++i;
        continue;
      }
      int j = i + 1;
      while (j < p.ext[0] && p.maps[0][j] == p.c[0]) ++j;
      copy_part(p, placed, j - i, dst + i * p.strides[0], p.strides[0]);
      placed += j - i;
      i = j;
    }
  }

  // Places the elements [lo, hi) of a piece, held at source.
  static void place_part(const Work &w, int piece, long lo, long hi, const T *source) {
    int coords[VRENK_MAX_RANK + 1];
    coords_of(w.src, w.piece_grid_index[piece], coords);
    const int rank = w.src->rank;
    long below[VRENK_MAX_RANK + 1];
    below[0] = 1;
    for (int b = 1; b < rank; ++b) {
      long owned = 0;
      for (int i = 0; i < w.src->extents[b - 1]; ++i)
        owned += w.owner_maps[b - 1][i] == coords[b - 1];
      below[b] = below[b - 1] * owned;
    }
    Placing p{w.src->extents, w.strides, w.owner_maps, coords, below, -1, -1, lo, hi, source};
    KOV_i_get_block_dist_vals(w.src, 0, coords, &p.first, &p.run);
    long placed = 0;
    place(p, rank - 1, placed, static_cast<T *>(w.dst->local_data_address));
    if (hi == w.piece_count[piece] && placed != hi) KOV_i_error_internal(site().c_str(), 390);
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
      if (n <= 0) return;
      const long chunks = (n + kChunk - 1) / kChunk;
      PieceRequests out(1);
      const auto *data = static_cast<const T *>(A->local_data_address);
      for (long k = 0; k < chunks; ++k)
        out.template post_send<E>(0, data + k * kChunk, std::min(kChunk, n - k * kChunk), h, tag,
                                  C);
      out.wait_all();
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
      if (ranks[g] != MPI_UNDEFINED && ranks[g] >= 0 && ranks[g] < P)
        index_of[ranks[g]] = static_cast<int>(g);
    w.piece_of_rank.assign(P, -1);
    w.piece_rank.assign(P, -1);
    w.piece_grid_index.assign(P, -1);
    w.piece_count.assign(P, 0);
    int pieces = 0, own = -1;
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
      if (j == h) own = pieces;
      ++pieces;
    }
    w.piece_total = pieces;
    strides_of(B, w.strides);
    OwnerMaps maps(A);
    w.owner_maps = maps.tables();

    // Slot s of piece i is request i kSlots + s. Each receive names its
    // sender, so MPI matches a sender's chunks to its receives in the order
    // these are posted, whichever slot frees first: a slot takes the next
    // chunk not yet asked for when it is posted. The tag keeps the chunks
    // apart from other gathers.
    const long slot_elements = std::min(
        kChunk, std::max(1L, *std::max_element(w.piece_count.begin(), w.piece_count.end())));
    Scratch<T> slots(static_cast<long>(kSlots) * pieces * slot_elements);
    std::vector<MPI_Request> requests(static_cast<size_t>(kSlots) * pieces, MPI_REQUEST_NULL);
    std::vector<long> chunk_of(requests.size(), 0), next_chunk(pieces, 0);
    const auto slot = [&](size_t r) { return slots.get() + static_cast<long>(r) * slot_elements; };
    // Posts slot r for its piece's next chunk; false when none is left.
    const auto post = [&](size_t r) {
      const int i = static_cast<int>(r / kSlots);
      if (next_chunk[i] * kChunk >= w.piece_count[i]) return false;
      chunk_of[r] = next_chunk[i]++;
      const long lo = chunk_of[r] * kChunk, len = std::min(kChunk, w.piece_count[i] - lo);
      MPI_Irecv(slot(r), static_cast<int>(len * E::factor), E::mpi(), w.piece_rank[i], tag, C,
                &requests[r]);
      return true;
    };
    int open = 0;
    for (int i = 0; i < pieces; ++i) {
      if (i == own) continue;
      for (int s = 0; s < kSlots; ++s) open += post(static_cast<size_t>(i) * kSlots + s);
    }
    // The home's own piece is placed a chunk at a time whenever no message
    // has arrived, so the transfers go on meanwhile.
    long own_done = 0, own_count = own >= 0 ? w.piece_count[own] : 0;
    const auto *own_data = static_cast<const T *>(A->local_data_address);
    while (open > 0 || own_done < own_count) {
      int r = MPI_UNDEFINED;
      if (own_done < own_count) {
        int flag = 0;
        if (open > 0)
          MPI_Testany(static_cast<int>(requests.size()), requests.data(), &r, &flag,
                      MPI_STATUS_IGNORE);
        if (!flag || r == MPI_UNDEFINED) {
          const long hi = std::min(own_done + kChunk, own_count);
          place_part(w, own, own_done, hi, own_data + own_done);
          own_done = hi;
          continue;
        }
      } else {
        MPI_Waitany(static_cast<int>(requests.size()), requests.data(), &r, MPI_STATUS_IGNORE);
        if (r == MPI_UNDEFINED) KOV_i_error_internal(site().c_str(), 326);
      }
      const int i = r / kSlots;
      const long lo = chunk_of[r] * kChunk, hi = std::min(lo + kChunk, w.piece_count[i]);
      place_part(w, i, lo, hi, slot(r));
      if (!post(r)) --open;
    }
  }
};

}  // namespace

#define VRENK_GATHER(L, suffix, T)                                                               \
  extern "C" void VRENK_i_global_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) { \
    Gather<kov::Elem<T>>::run(a, b);                                                             \
  }
KOV_FAMILY_TYPES(VRENK_GATHER)
#undef VRENK_GATHER
