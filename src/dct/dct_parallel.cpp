// The distributed one-axis cosine transform of a vector of N elements in
// blocks of m = N / P over P processes (P even, N a multiple of 4P^2, so
// that m is a multiple of 4P and every block starts at an even index).
//
// Type II: permute (v[j] = x[2j], v[N - 1 - j] = x[2j + 1]); one real FFT
// of length N, which leaves the packed spectrum of v in the blocks; the
// post-twiddle turns slot k into (y[k], y[N - k]) and slot 0 into (y[0],
// y[N/2]); the same permutation again puts y[0 .. N/2 - 1] in place and
// y[N/2 + 1], ..., y[N - 1], y[N/2] in the upper half, which one rotation
// restores. Type III undoes each step in reverse order; the pre-twiddle's
// factor 2/N cancels the N/2 of the real FFT's inverse after its forward.
//
// Schedule. Permutation: each process sends its even-indexed half to
// process r/2 (tag 101) and its odd-indexed half, reversed, to P - 1 - r/2
// (tag 102), and receives the two halves of its new block from two
// processes; its inverse sends both halves of its block back (tag 101).
// The receives are posted before any send and the sends are non-blocking,
// so a process that is its own partner and every pair complete without
// MPI's buffering. Rotations: each process of the upper half sends one
// element to its neighbour in the ring of upper processes and receives
// one, in one combined send-receive (tag 1001); with one upper process
// (P = 2) the block rotates locally.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vrenk_dct.hpp"
#include "vrenk_elem_types.hpp"

namespace kov::dct {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kSqrt2 = 1.4142135623731;

constexpr int kEvenTag = 101, kOddTag = 102, kShiftTag = 1001;

template <class R>
MPI_Datatype mpi_of() {
  return std::is_same_v<R, float> ? MPI_FLOAT : MPI_DOUBLE;
}

struct Place {
  int r = 0, P = 1;
};

Place place_in(MPI_Comm comm) {
  Place p;
  MPI_Comm_rank(comm, &p.r);
  MPI_Comm_size(comm, &p.P);
  return p;
}

// Receives posted first, then non-blocking sends, then one wait for all.
class Exchange {
 public:
  explicit Exchange(MPI_Comm comm) : comm_(comm) {}
  template <class R>
  void receive(R *into, int count, int from, int tag) {
    reqs_.emplace_back();
    MPI_Irecv(into, count, mpi_of<R>(), from, tag, comm_, &reqs_.back());
  }
  template <class R>
  void send(const R *from, int count, int to, int tag) {
    reqs_.emplace_back();
    MPI_Isend(from, count, mpi_of<R>(), to, tag, comm_, &reqs_.back());
  }
  void wait() {
    MPI_Waitall(static_cast<int>(reqs_.size()), reqs_.data(), MPI_STATUSES_IGNORE);
    reqs_.clear();
  }

 private:
  MPI_Comm comm_;
  std::vector<MPI_Request> reqs_;
};

// This process's block of a1: its elements, its place and m = N / P; x
// is null outside a1's grid.
template <class R>
struct Block {
  MPI_Comm comm;
  R *x = nullptr;
  int r = 0, P = 1, m = 0;
  explicit Block(VRENK_descriptor_p a1) : comm(VRENK_desc_pgrid_all_comm(a1)) {
    if (comm == MPI_COMM_NULL || !a1->local_data_address) return;
    x = static_cast<R *>(a1->local_data_address);
    const Place p = place_in(comm);
    r = p.r, P = p.P, m = a1->extents[0] / P;
  }
};

// Uninitialised scratch of n elements (every element is written before
// it is read).
template <class R>
std::unique_ptr<R[]> scratch(int n) {
  return std::unique_ptr<R[]>(new R[static_cast<size_t>(n)]);
}

template <class R>
int reshuffle(VRENK_descriptor_p a1) {
  const Block<R> b(a1);
  if (!b.x) return 0;
  R *x = b.x;
  const int r = b.r, P = b.P, m = b.m, h = m / 2;
  // The two halves leave in packed copies, so the new block is received
  // straight into x; a half a process sends itself is copied.
  auto even = scratch<R>(h), odd = scratch<R>(h);
  for (int i = 0; i < h; ++i) {
    even[i] = x[2 * i];
    odd[i] = x[m - 1 - 2 * i];
  }
  const int even_to = r / 2, odd_to = P - r / 2 - 1;
  const bool low = r < P / 2;
  const int from[2] = {low ? 2 * r : 2 * P - 2 * r - 1, low ? 2 * r + 1 : 2 * P - 2 * r - 2};
  const int tag = low ? kEvenTag : kOddTag;
  Exchange ex(b.comm);
  for (int t = 0; t < 2; ++t)
    if (from[t] != r) ex.receive(x + t * h, h, from[t], tag);
  if (even_to != r) ex.send(even.get(), h, even_to, kEvenTag);
  if (odd_to != r) ex.send(odd.get(), h, odd_to, kOddTag);
  for (int t = 0; t < 2; ++t)
    if (from[t] == r) std::copy(low ? even.get() : odd.get(), (low ? even.get() : odd.get()) + h, x + t * h);
  ex.wait();
  return 0;
}

template <class R>
int ireshuffle(VRENK_descriptor_p a1) {
  const Block<R> b(a1);
  if (!b.x) return 0;
  R *x = b.x;
  const int r = b.r, P = b.P, m = b.m, h = m / 2;
  auto odd = scratch<R>(h), even = scratch<R>(h);
  const int odd_from = P - r / 2 - 1, even_from = r / 2;
  Exchange ex(b.comm);
  if (odd_from != r) ex.receive(odd.get(), h, odd_from, kEvenTag);
  if (even_from != r) ex.receive(even.get(), h, even_from, kEvenTag);
  // A lower process's halves go whole to 2r and 2r + 1, as the even
  // elements there; an upper one's go reversed to 2P - 2r - 1 and
  // 2P - 2r - 2, as the odd elements there. x is read until the wait.
  std::unique_ptr<R[]> reversed;
  const R *half[2] = {x, x + h};
  if (r >= P / 2) {
    reversed = scratch<R>(m);
    for (int i = 0; i < h; ++i) {
      reversed[i] = x[h - 1 - i];
      reversed[h + i] = x[m - 1 - i];
    }
    half[0] = reversed.get(), half[1] = reversed.get() + h;
  }
  const int to[2] = {r < P / 2 ? 2 * r : 2 * P - 2 * r - 1, r < P / 2 ? 2 * r + 1 : 2 * P - 2 * r - 2};
  R *own = r < P / 2 ? even.get() : odd.get();
  for (int t = 0; t < 2; ++t) {
    if (to[t] == r)
      std::copy(half[t], half[t] + h, own);
    else
      ex.send(half[t], h, to[t], kEvenTag);
  }
  ex.wait();
  for (int i = 0; i < h; ++i) {
    x[2 * i] = even[i];
    x[2 * i + 1] = odd[i];
  }
  return 0;
}

// The upper half's ring: this process's successor and predecessor.
struct Ring {
  int next, prev;
};
Ring upper_ring(int r, int P) { return {r == P - 1 ? P / 2 : r + 1, r == P / 2 ? P - 1 : r - 1}; }

template <class R>
int shift_half_down(R *x, int m, MPI_Comm comm) {
  if (comm == MPI_COMM_NULL || !x || m <= 0) return 0;
  const auto [r, P] = place_in(comm);
  if (r < P / 2) return 0;
  R last = x[m - 1], got = last;
  if (P > 2) {
    const Ring ring = upper_ring(r, P);
    MPI_Sendrecv(&last, 1, mpi_of<R>(), ring.next, kShiftTag, &got, 1, mpi_of<R>(), ring.prev, kShiftTag, comm,
                 MPI_STATUS_IGNORE);
  }
  std::copy_backward(x, x + m - 1, x + m);
  x[0] = got;
  return 0;
}

template <class R>
int shift_half_up(R *x, int m, MPI_Comm comm) {
  if (comm == MPI_COMM_NULL || !x || m <= 0) return 0;
  const auto [r, P] = place_in(comm);
  if (r < P / 2) return 0;
  R first = x[0], got = first;
  if (P > 2) {
    const Ring ring = upper_ring(r, P);
    MPI_Sendrecv(&first, 1, mpi_of<R>(), ring.prev, kShiftTag, &got, 1, mpi_of<R>(), ring.next, kShiftTag, comm,
                 MPI_STATUS_IGNORE);
  }
  std::copy(x + 1, x + m, x);
  x[m - 1] = got;
  return 0;
}

// One pair (a, b) of slot j through (C, S): (C a - S b, -(C b) - S a).
template <class R>
void pairs(R *x, const R *T, int from, int m) {
  for (int j = from; j < m / 2; ++j) {
    const R a = x[2 * j], b = x[2 * j + 1], C = T[2 * j], S = T[2 * j + 1];
    x[2 * j] = C * a - S * b;
    x[2 * j + 1] = -(C * b) - S * a;
  }
}

template <class R>
void postmul(R *x, const R *T, int m, int r) {
  int from = 0;
  if (r == 0) {
    x[0] = T[0] * x[0];
    x[1] = T[1] * x[1];
    from = 1;
  }
  pairs(x, T, from, m);
}

template <class R>
void premul(R *x, const R *T, int m, int r) {
  int from = 0;
  if (r == 0) {
    // The two real slots get the same scale as the pairs (c^2); the float
    // member forms these two products in double.
    x[0] = static_cast<R>(static_cast<double>(T[0]) * 2.0) * x[0];
    x[1] = static_cast<R>(static_cast<double>(T[1]) * 2.0) * x[1];
    from = 1;
  }
  pairs(x, T, from, m);
}

// Rotations of elements 1 .. N - 1 by one place: each process passes its
// last (ishift) or first (shift) element along the ring of all processes
// in one combined send-receive.
template <bool up>
int rotate_tail(double *x, int m, MPI_Comm comm) {
  if (comm == MPI_COMM_NULL || !x || m <= 0) return 0;
  const auto [r, P] = place_in(comm);
  const int next = (r + 1) % P, prev = (r + P - 1) % P;
  double out = up ? x[m - 1] : (r == 0 ? (m > 1 ? x[1] : 0.0) : x[0]), in = out;
  if (P > 1)
    MPI_Sendrecv(&out, 1, MPI_DOUBLE, up ? next : prev, kShiftTag, &in, 1, MPI_DOUBLE, up ? prev : next, kShiftTag,
                 comm, MPI_STATUS_IGNORE);
  const int lo = r == 0 ? 1 : 0;  // element 0 stays
  if (up) {
    std::copy_backward(x + lo, x + m - 1, x + m);
    x[lo] = in;
  } else {
    std::copy(x + lo + 1, x + m, x + lo);
    x[m - 1] = in;
  }
  return 0;
}

}  // namespace

template <class R>
void block_table(int N, R *T, int m, int r) {
  if (m <= 0 || N <= 0) return;
  const double c = 2.0 / std::sqrt(2.0 * N), b = kPi / (2.0 * N);
  int j = 0;
  double k = static_cast<double>(r) * (m / 2);
  if (r == 0) {
    T[0] = static_cast<R>(c / kSqrt2);
    T[1] = static_cast<R>(c * std::cos((N / 2) * b));
    j = 1;
    k = 1.0;
  }
  for (; j < m / 2; ++j, k += 1.0) {
    T[2 * j] = static_cast<R>(c * std::cos(k * b));
    T[2 * j + 1] = static_cast<R>(-c * std::sin(k * b));
  }
}

template void block_table<float>(int, float *, int, int);
template void block_table<double>(int, double *, int, int);

template <class R>
int spread_line(const r2r::Record &s, VRENK_descriptor_p a1, MPI_Comm comm, int dir) {
  R *x = static_cast<R *>(a1->local_data_address);
  const R *T = static_cast<const R *>(s.table[0].get());
  const bool member = comm != MPI_COMM_NULL && x && T;
  Place p;
  if (member) p = place_in(comm);
  const int m = member ? a1->extents[0] / p.P : 0;
  int rc = 0;
  if (dir == -1) {
    reshuffle<R>(a1);
    rc = VRENK_i_rc_fft(a1, s.rc_id, 1);
    if (member) postmul(x, T, m, p.r);
    reshuffle<R>(a1);
    shift_half_down(x, m, comm);
  } else {
    shift_half_up(x, m, comm);
    ireshuffle<R>(a1);
    if (member) premul(x, T, m, p.r);
    rc = VRENK_i_rc_fft(a1, s.rc_id, 2);
    ireshuffle<R>(a1);
  }
  return rc;
}

template int spread_line<float>(const r2r::Record &, VRENK_descriptor_p, MPI_Comm, int);
template int spread_line<double>(const r2r::Record &, VRENK_descriptor_p, MPI_Comm, int);

}  // namespace kov::dct

#define VRENK_DCT_PARALLEL(L, T)                                                                   \
  int L##dct_reshuffle(VRENK_descriptor_p a1) { return kov::dct::reshuffle<T>(a1); }               \
  int L##dct_ireshuffle(VRENK_descriptor_p a1) { return kov::dct::ireshuffle<T>(a1); }             \
  int L##dct_shift_half_down(T *x, int m, MPI_Comm comm) { return kov::dct::shift_half_down(x, m, comm); } \
  int L##dct_shift_half_up(T *x, int m, MPI_Comm comm) { return kov::dct::shift_half_up(x, m, comm); }     \
  void L##dct_twiddle_init_par_(const int *N, T *table, const int *m, const int *r) {               \
    kov::dct::block_table<T>(*N, table, *m, *r);                                                    \
  }                                                                                                 \
  void L##dct_twiddle_postmul_(T *x, const T *table, const int *m, const int *r) {                  \
    kov::dct::postmul(x, table, *m, *r);                                                            \
  }                                                                                                 \
  void L##dct_twiddle_premul_(T *x, const T *table, const int *m, const int *r) {                   \
    kov::dct::premul(x, table, *m, *r);                                                             \
  }

extern "C" {
VRENK_DCT_TYPES(VRENK_DCT_PARALLEL)

int ddct_ishift(double *x, int m, MPI_Comm comm) { return kov::dct::rotate_tail<true>(x, m, comm); }
int ddct_shift(double *x, int m, MPI_Comm comm) { return kov::dct::rotate_tail<false>(x, m, comm); }
}
