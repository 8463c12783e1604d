// The whole-array sort and grade: every element of A into ascending
// column-major order, or, with a grade array G, the coordinates of the
// elements in that order (A unchanged).
//
// Three paths, chosen from data every process holds alike:
//   - A held whole by one process h (and G, for a grade, held whole by h
//     too): h sorts alone and every other process returns at once;
//   - a small array (m <= P, m the elements of one block of the
//     sample-sort layout): gathered to one process, sorted there, copied
//     back;
//   - otherwise the sample sort, over the processes of A's grid: A's last
//     axis in blocks of b = ceil(n_last / P) over a flat grid of them
//     (process j holds the column-major positions j*m .. (j+1)*m - 1),
//     a random sample of each process's keys gathered on process 0, P - 1
//     splitters broadcast from it, the local keys split into one bucket
//     per process, the buckets exchanged, each process's keys sorted and
//     the sorted runs moved back into the blocks of the layout.
// The layouts are made and copied back on every process of the world (the
// re-layouts are collective there); the sampling, the splitters and the
// exchanges run on the communicator of the layout's grid, which a process
// outside that grid does not join.
#include <vector>

#include "psort_types.hpp"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_psort.h"
#include "vrenk_relayout.h"

namespace {

using namespace kov::sort;

constexpr int kSampleDivisor = 16;
constexpr int kSampleCap = 256;




// The sample count of a process holding u keys of blocks of m.
int sample_count(int64_t m, int64_t u) {
  const int64_t s = m / kSampleDivisor;
  if (s == 0) return u > 0 ? 1 : 0;
  return u == 0 ? 0 : static_cast<int>(std::min<int64_t>(s, kSampleCap));
}

// Gathers every process's sample on process 0 (a header then the sample
// bytes, in arrival order) and sorts them there; returns the total count
// (on process 0 only) with the samples in `all`.
template <class K>
int64_t gather_samples(MPI_Comm comm, int r, int P, std::vector<K> &all, int s,
                       const int *options, int world_root) {
  if (r != 0) {
    int32_t header[4] = {0, static_cast<int32_t>(s * sizeof(K)), VRENK_myrank, world_root};
    MPI_Request q[2];
    int n = 0;
    MPI_Isend(header, sizeof header, MPI_BYTE, 0, VRENK_SORT_TAG_HEADER, comm, &q[n++]);
    if (s > 0) MPI_Isend(all.data(), static_cast<int>(s * sizeof(K)), MPI_BYTE, 0, VRENK_SORT_TAG_DATA, comm, &q[n++]);
    MPI_Waitall(n, q, MPI_STATUSES_IGNORE);
    return 0;
  }
  all.resize(s);
  for (int i = 1; i < P; ++i) {
    int32_t header[4];
    MPI_Status st;
    MPI_Recv(header, sizeof header, MPI_BYTE, MPI_ANY_SOURCE, VRENK_SORT_TAG_HEADER, comm, &st);
    const int64_t bytes = header[1];
    if (bytes <= 0) continue;
    const size_t at = all.size();
    all.resize(at + static_cast<size_t>(bytes) / sizeof(K));
    // The sender is the header's source on this communicator.
    MPI_Recv(all.data() + at, static_cast<int>(bytes), MPI_BYTE, st.MPI_SOURCE, VRENK_SORT_TAG_DATA, comm,
             MPI_STATUS_IGNORE);
  }
  VRENK_i_nodal_sort(static_cast<int64_t>(all.size()), all.data(), nullptr, kov::Elem<K>::code, 0, options);
  return static_cast<int64_t>(all.size());
}

// The sampling, splitters and bucket exchange on the processes of the
// layout's grid, then the local sort of what arrived: returns the sorted
// keys of this process's splitter interval (n of them) and, for a grade,
// their labels (labels given: c per local key of al).
template <class K>
K *bucket_and_sort(VRENK_descriptor_p al, const int32_t *labels, MPI_Comm comm, int64_t m, int c,
                   const int *options, int64_t *n, int32_t **got_labels) {
  int r, P;
  MPI_Comm_rank(comm, &r);
  MPI_Comm_size(comm, &P);
  const bool grade = labels != nullptr;
  const int64_t u = local_count(al);
  K *keys = static_cast<K *>(al->local_data_address);
  const int s = sample_count(m, u);
  std::vector<K> samples(static_cast<size_t>(s));
  if (u > 0) kov_i_pick_random_sample(r, u, keys, s, samples.data(), kov::Elem<K>::code);
  const int64_t total = gather_samples(comm, r, P, samples, s, options, world_ranks(comm)[0]);
  std::vector<K> splitters(static_cast<size_t>(P > 1 ? P - 1 : 1));
  if (r == 0) kov_i_sort_extract_splitters(samples.data(), splitters.data(), kov::Elem<K>::code, total, P, s);
  if (P > 1) MPI_Bcast(splitters.data(), static_cast<int>((P - 1) * sizeof(K)), MPI_BYTE, 0, comm);
  spackets_s *packets = VRENK_i_split_data(u, keys, P - 1, splitters.data(), kov::Elem<K>::code, labels,
                                           grade, c);
  int64_t bytes = 0;
  K *got = static_cast<K *>(VRENK_i_recv_buffers(packets, comm, &bytes, grade, got_labels, c));
  VRENK_i_free_spackets(packets);
  *n = bytes / static_cast<int64_t>(sizeof(K));
  VRENK_i_nodal_sort(*n, got, grade ? *got_labels : nullptr, kov::Elem<K>::code, c, options);
  return got;
}

// The sample sort: the sorted runs back into the blocks of al (a sort)
// or of gl (a grade, whose labels gl holds on entry).
template <class K>
void sample_sort(VRENK_descriptor_p al, VRENK_descriptor_p gl, MPI_Comm comm, int64_t m, int64_t N,
                 int c, const int *options) {
  int32_t *labels = nullptr;
  if (gl) {
    init_g_new(gl, al);
    labels = static_cast<int32_t *>(gl->local_data_address);
    // A process without elements still takes part; its labels are none.
    if (!labels) labels = reinterpret_cast<int32_t *>(&c);
  }
  int64_t n = 0;
  int32_t *got_labels = nullptr;
  K *got = bucket_and_sort<K>(al, labels, comm, m, c, options, &n, &got_labels);
  kov_i_fix_align_1d(got, al->local_data_address, got_labels, gl ? static_cast<int32_t *>(gl->local_data_address) : nullptr,
                     comm, sizeof(K), n, m, N, c, gl != nullptr);
  std::free(got);
  std::free(got_labels);
}

template <class K>
int sort_whole(VRENK_descriptor_p a, VRENK_descriptor_p g, const int *options) {
  const int64_t N = element_count(a);
  const int c = a->rank;
  // Held whole by one process, with G (for a grade) held by the same one.
  int pos = -1, gpos = -1;
  if (is_local(a, &pos) &&
      (!g || (is_local(g, &gpos) && process_of_position(g, gpos) == process_of_position(a, pos)))) {
    if (process_of_position(a, pos) != VRENK_myrank) return 0;
    if (g) init_g_new(g, a);
    VRENK_i_nodal_sort(N, a->local_data_address, g ? static_cast<int32_t *>(g->local_data_address) : nullptr,
                       a->type, c, options);
    return 0;
  }
  VRENK_procgrid_desc_p pg = a->procgrid_descriptor;
  const int P = kov::grid_count(pg);
  const int last = a->rank - 1;
  const int64_t n_last = a->extents[last];
  const int64_t b = (n_last + P - 1) / P;
  const int64_t m = b * (N / n_last);
  if (m <= P) {
    VRENK_descriptor_p ac = nullptr, gc = nullptr;
    MAKE_LOCAL_ARRAY(a, &ac, 1);
    if (g) MAKE_LOCAL_ARRAY(g, &gc, 0);
    if (holder_of(ac) == VRENK_myrank) {
      if (g) init_g_new(gc, ac);
      VRENK_i_nodal_sort(N, ac->local_data_address, g ? static_cast<int32_t *>(gc->local_data_address) : nullptr,
                         a->type, c, options);
    }
    if (g) {
      if (gc != g) VRENK_i_new_send(gc, g, nullptr);
      free_copy(gc, g);
    } else if (ac != a) {
      VRENK_i_new_send(ac, a, nullptr);
    }
    free_copy(ac, a);
    return 0;
  }
  int map[VRENK_MAX_RANK], gmap[VRENK_MAX_RANK];
  const int block = static_cast<int>(b), gblock = static_cast<int>(m);
  VRENK_descriptor_p al = nullptr, gl = nullptr;
  MAKE_G1_ON_PG(a, &al, last, last, map, pg, 1, &block);
  if (g) MAKE_G1_ON_PG(g, &gl, g->rank - 1, g->rank - 1, gmap, pg, 0, &gblock);
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(al);
  if (comm != MPI_COMM_NULL) sample_sort<K>(al, gl, comm, m, N, c, options);
  if (g) {
    if (gl != g) VRENK_i_new_send(gl, g, nullptr);
    free_copy(gl, g);
  } else if (al != a) {
    VRENK_i_new_send(al, a, nullptr);
  }
  free_copy(al, a);
  return 0;
}

}  // namespace

namespace kov::sort {

void *bucket_and_sort(VRENK_descriptor_p al, MPI_Comm comm, int64_t m, int64_t *n) {
  void *out = nullptr;
  dispatch(al->type, [&](auto e) {
    using K = typename decltype(e)::type;
    out = ::bucket_and_sort<K>(al, nullptr, comm, m, 1, nullptr, n, nullptr);
  });
  return out;
}

}  // namespace kov::sort

extern "C" {

int KOV_i_sort(VRENK_descriptor_p a, VRENK_descriptor_p g, const int *options) {
  dispatch(a->type, [&](auto e) {
    using K = typename decltype(e)::type;
    return sort_whole<K>(a, g, options);
  });
  return 0;
}

int KOV_i_grade(VRENK_descriptor_p a, VRENK_descriptor_p g) {
  if (int rc = kov_i_grade_args_check(a, g)) return rc;
  return KOV_i_sort(a, g, nullptr);
}

}  // extern "C"
