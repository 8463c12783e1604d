// The two all-to-all steps of the sample sort: the bucket exchange, which
// delivers bucket j of every process to process j, and the rebalance,
// which moves the sorted runs of uneven length into blocks of m.
//
// Processes are the ranks of the array grid's communicator, on which every
// message travels: rank j is the grid's process j whatever its world rank.
// Each step first sends one announcement to every process, itself
// included (a 16-byte header with the byte count, tag 2901, or a 24-byte
// transfer record, tag 2901), and receives one from every process; then
// the data move with tag 2902 in one of two orders:
//   - the ordered pairwise exchange: peers j = 0 .. P-1 in turn, the
//     receive or the send posted first by the side of r that j lies on;
//   - the recursive-halving schedule of split_plist_for_sendrecv, stage by
//     stage, for many processes with large messages.
// Every transfer is posted non-blocking and a phase (or stage) completes
// with one wait on all of them, so no send waits for its receiver to come
// by: the exchange completes whatever order peers post their receives in
// and however little MPI buffers. The part that stays on the process is
// copied directly. Received runs land at their final offsets, ordered by
// source process.
#include <climits>
#include <cstring>
#include <vector>

#include "psort_types.hpp"
#include "vrenk_global.h"
#include "vrenk_psort.h"

namespace kov::sort {

namespace {

int64_t schedule_bytes = 2048;
int schedule_procs = 500;

}  // namespace

void set_exchange_thresholds(int64_t bytes, int procs) {
  schedule_bytes = bytes;
  schedule_procs = procs;
}

bool use_schedule(int64_t measure, int P) { return measure > schedule_bytes && P > schedule_procs; }

std::vector<int> world_ranks(MPI_Comm comm) {
  int P;
  MPI_Comm_size(comm, &P);
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  MPI_Group g, w;
  MPI_Comm_group(comm, &g);
  MPI_Comm_group(world, &w);
  std::vector<int> mine(P), theirs(P);
  for (int j = 0; j < P; ++j) mine[j] = j;
  MPI_Group_translate_ranks(g, P, mine.data(), w, theirs.data());
  MPI_Group_free(&g);
  MPI_Group_free(&w);
  return theirs;
}

}  // namespace kov::sort

namespace {

using namespace kov::sort;

constexpr int kHeaderWords = 4;
constexpr int kRecordWords = 6;

// What moves between this process and peer j in one phase.
struct Part {
  const char *send = nullptr;
  int64_t send_bytes = 0;
  char *recv = nullptr;
  int64_t recv_bytes = 0;
};

// Outstanding transfers of one phase or stage, completed together.
class Requests {
 public:
  void send(const void *p, int64_t bytes, int to, MPI_Comm comm) {
    post(bytes);
    MPI_Isend(p, static_cast<int>(bytes), MPI_BYTE, to, VRENK_SORT_TAG_DATA, comm, &r_.back());
  }
  void recv(void *p, int64_t bytes, int from, MPI_Comm comm) {
    post(bytes);
    MPI_Irecv(p, static_cast<int>(bytes), MPI_BYTE, from, VRENK_SORT_TAG_DATA, comm, &r_.back());
  }
  void wait() {
    if (!r_.empty()) MPI_Waitall(static_cast<int>(r_.size()), r_.data(), MPI_STATUSES_IGNORE);
    r_.clear();
  }
  ~Requests() { wait(); }

 private:
  void post(int64_t bytes) {
    // Messages count bytes in an int.
    if (bytes > INT_MAX) KOV_i_error_internal("bucket_exchange", kSiteMessageSize);
    r_.emplace_back();
  }
  static constexpr int kSiteMessageSize = 1;
  std::vector<MPI_Request> r_;
};

// One data phase: the parts of every peer, the own part copied. skip
// leaves out empty transfers; recv_first(j) tells the pairwise order.
template <class RecvFirst>
void run_phase(MPI_Comm comm, int r, int P, const std::vector<Part> &parts, bool skip,
               bool schedule, RecvFirst recv_first) {
  auto own = [&] {
    const Part &p = parts[r];
    if (p.send_bytes > 0 && p.recv && p.send) std::memcpy(p.recv, p.send, static_cast<size_t>(p.send_bytes));
  };
  auto send = [&](Requests &q, int j) {
    if (!skip || parts[j].send_bytes > 0) q.send(parts[j].send, parts[j].send_bytes, j, comm);
  };
  auto recv = [&](Requests &q, int j) {
    if (!skip || parts[j].recv_bytes > 0) q.recv(parts[j].recv, parts[j].recv_bytes, j, comm);
  };
  Requests q;
  if (!schedule) {
    for (int j = 0; j < P; ++j) {
      if (j == r) {
        own();
      } else if (recv_first(j)) {
        recv(q, j);
        send(q, j);
      } else {
        send(q, j);
        recv(q, j);
      }
    }
    q.wait();
    return;
  }
  int stage = 0, ra[2] = {0, 0}, rb[2] = {0, 0}, first = 0;
  std::vector<int> list(static_cast<size_t>(P) + 1);
  while (split_plist_for_sendrecv(r, P, &stage, ra, rb, list.data(), &first)) {
    if (list[0] == r) {
      own();
      continue;
    }
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; list[k] >= 0; ++k) {
        if ((pass == 0) == (first != 0))
          send(q, list[k]);
        else
          recv(q, list[k]);
      }
    q.wait();
  }
}

// One announcement of `words` int32 to every rank (itself too) and one
// from every rank, tag 2901.
std::vector<int32_t> announce(MPI_Comm comm, int P, const std::vector<int32_t> &out, int words) {
  std::vector<int32_t> in(static_cast<size_t>(P) * words);
  std::vector<MPI_Request> r(2 * static_cast<size_t>(P));
  for (int j = 0; j < P; ++j)
    MPI_Irecv(in.data() + static_cast<size_t>(j) * words, words * 4, MPI_BYTE, j, VRENK_SORT_TAG_HEADER, comm,
              &r[j]);
  for (int j = 0; j < P; ++j)
    MPI_Isend(out.data() + static_cast<size_t>(j) * words, words * 4, MPI_BYTE, j, VRENK_SORT_TAG_HEADER,
              comm, &r[P + j]);
  MPI_Waitall(2 * P, r.data(), MPI_STATUSES_IGNORE);
  return in;
}

int64_t max_over(MPI_Comm comm, int64_t x) {
  int64_t m = 0;
  MPI_Allreduce(&x, &m, 1, MPI_INT64_T, MPI_MAX, comm);
  return m;
}

}  // namespace

int split_plist_for_sendrecv(int r, int P, int *stage, int *range_a, int *range_b, int *list,
                             int *send_first) {
  if (r < 0 || r >= P) return 0;
  int lo, hi;
  if (*stage == 0) {
    lo = 0;
    hi = P - 1;
  } else if (range_a[0] <= r && r <= range_a[1]) {
    lo = range_a[0];
    hi = range_a[1];
  } else {
    lo = range_b[0];
    hi = range_b[1];
  }
  ++*stage;
  if (lo == hi) {
    if (P == 1 ? *stage > 1 : range_a[0] == range_b[0]) return 0;
    range_a[0] = range_a[1] = range_b[0] = range_b[1] = r;
    list[0] = r;
    list[1] = -1;
    *send_first = 1;
    return 1;
  }
  const int h = hi - lo + 1, a = (h + 1) / 2;
  range_a[0] = lo;
  range_a[1] = lo + a - 1;
  range_b[0] = lo + a;
  range_b[1] = hi;
  // The other half, from the peer facing r, rising with wrap-around.
  const bool in_a = r <= range_a[1];
  const int *other = in_a ? range_b : range_a;
  const int size = other[1] - other[0] + 1;
  int start = other[0] + (r - (in_a ? range_a[0] : range_b[0]));
  while (start > other[1]) start -= size;
  for (int k = 0; k < size; ++k) {
    int p = start + k;
    if (p > other[1]) p -= size;
    list[k] = p;
  }
  list[size] = -1;
  *send_first = in_a ? 1 : 0;
  return 1;
}

extern "C" {

void *VRENK_i_recv_buffers(const spackets_s *p, MPI_Comm comm, int64_t *bytes, int grade,
                           int32_t **coords, int c) {
  int r, P;
  MPI_Comm_rank(comm, &r);
  MPI_Comm_size(comm, &P);
  const int size = p->elem_size;
  const std::vector<int> world = world_ranks(comm);
  std::vector<int32_t> out(static_cast<size_t>(P) * kHeaderWords);
  for (int j = 0; j < P; ++j) {
    const int64_t b = p->elements[j] * size;
    if (b > INT_MAX) KOV_i_error_internal("bucket_exchange", 2);
    int32_t *h = &out[static_cast<size_t>(j) * kHeaderWords];
    h[0] = 0;
    h[1] = static_cast<int32_t>(b);
    h[2] = VRENK_myrank;
    h[3] = world[j];
  }
  const std::vector<int32_t> in = announce(comm, P, out, kHeaderWords);
  // Keys from process j start after those of processes 0 .. j-1.
  std::vector<int64_t> at(static_cast<size_t>(P) + 1, 0);
  for (int j = 0; j < P; ++j) at[j + 1] = at[j] + in[static_cast<size_t>(j) * kHeaderWords + 1] / size;
  const int64_t total = at[P];
  *bytes = total * size;
  const bool schedule = use_schedule(max_over(comm, *bytes) / P, P);
  char *keys = nullptr;
  if (total > 0) {
    keys = static_cast<char *>(scratch(static_cast<size_t>(total * size)));
  }
  auto below = [r](int j) { return j < r; };
  std::vector<Part> parts(P);
  for (int j = 0; j < P; ++j)
    parts[j] = Part{p->data[j], p->elements[j] * size, keys ? keys + at[j] * size : nullptr,
                    (at[j + 1] - at[j]) * size};
  run_phase(comm, r, P, parts, true, schedule, below);
  if (grade) {
    int32_t *labels = nullptr;
    if (total > 0 && c > 0) {
      labels = static_cast<int32_t *>(scratch(sizeof(int32_t) * static_cast<size_t>(total * c)));
    }
    for (int j = 0; j < P; ++j)
      parts[j] = Part{reinterpret_cast<const char *>(p->coordinates[j]), p->coords[j] * 4,
                      labels ? reinterpret_cast<char *>(labels + at[j] * c) : nullptr,
                      (at[j + 1] - at[j]) * c * 4};
    run_phase(comm, r, P, parts, true, schedule, below);
    *coords = labels;
  }
  return keys;
}

void kov_i_fix_align_1d(const void *sorted, void *dest, const int32_t *sorted_coords,
                        int32_t *dest_coords, MPI_Comm comm, int elem_size, int64_t count,
                        int64_t m, int64_t N, int c, int grade) {
  int r, P;
  MPI_Comm_rank(comm, &r);
  MPI_Comm_size(comm, &P);
  // The start of the own run: the counts of the processes before r.
  {
    const int32_t mine = static_cast<int32_t>(count);
    std::vector<int32_t> theirs(P, 0);
    std::vector<MPI_Request> q;
    q.reserve(P);
    for (int j = 0; j < P; ++j) {
      if (j == r) continue;
      q.emplace_back();
      if (j < r)
        MPI_Irecv(&theirs[j], 4, MPI_BYTE, j, VRENK_SORT_TAG_DATA, comm, &q.back());
      else
        MPI_Isend(&mine, 4, MPI_BYTE, j, VRENK_SORT_TAG_DATA, comm, &q.back());
    }
    MPI_Waitall(static_cast<int>(q.size()), q.data(), MPI_STATUSES_IGNORE);
    int64_t start = 0;
    for (int j = 0; j < r; ++j) start += theirs[j];
    const int64_t last = start + count - 1;
    const int unit = grade ? 4 : elem_size;
    const int64_t mult = grade ? c : 1;
    std::vector<int32_t> out(static_cast<size_t>(P) * kRecordWords, 0);
    for (int i = 0; i < P; ++i) {
      const int64_t lo = i * m, hi = std::min((i + 1) * m, N) - 1;
      const int64_t from = std::max(lo, start), to = std::min(hi, last);
      int32_t *rec = &out[static_cast<size_t>(i) * kRecordWords];
      rec[1] = r;
      rec[2] = i;
      if (from <= to) {
        rec[3] = static_cast<int32_t>(mult * std::max<int64_t>(start - lo, 0));
        rec[4] = static_cast<int32_t>(mult * (from - start));
        rec[5] = static_cast<int32_t>(mult * (to - from + 1));
      }
    }
    const std::vector<int32_t> in = announce(comm, P, out, kRecordWords);
    const char *src = grade ? reinterpret_cast<const char *>(sorted_coords) : static_cast<const char *>(sorted);
    char *dst = grade ? reinterpret_cast<char *>(dest_coords) : static_cast<char *>(dest);
    std::vector<Part> parts(P);
    for (int j = 0; j < P; ++j) {
      const int32_t *mine_rec = &out[static_cast<size_t>(j) * kRecordWords];
      const int32_t *their_rec = &in[static_cast<size_t>(j) * kRecordWords];
      parts[j] = Part{src ? src + int64_t{mine_rec[4]} * unit : nullptr, int64_t{mine_rec[5]} * unit,
                      dst ? dst + int64_t{their_rec[3]} * unit : nullptr, int64_t{their_rec[5]} * unit};
    }
    const bool schedule = use_schedule(unit * max_over(comm, count), P);
    run_phase(comm, r, P, parts, false, schedule, [r](int j) { return r < j; });
  }
}

}  // extern "C"
