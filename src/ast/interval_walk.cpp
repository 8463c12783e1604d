// The packing walk: moves the elements a set of interval lists names
// between local storage and a contiguous buffer, the last axis slowest,
// each run of axis 0 as one strided vector copy.
#include <cstring>
#include <vector>

#include "vrenk_errors.h"
#include "vrenk_intervals.h"

namespace {

// The bits of one element of the given size, moved unchanged.
template <int N>
struct Bits {
  // A plain byte array has no padding and no alignment need, so one instance serves any type of N
  // bytes.
  unsigned char b[N];
};

// Recurses from axis s down to axis 0, where the data moves; iflag 1 packs into the buffer, any
// other value unpacks. The whole recursion shares offset, so packing and unpacking must visit
// elements in the same order.
template <class T>
void walk(int s, intervals_p *iv, const int *lstrides, unsigned char *addr, T *buffer, long *offset,
          int iflag, const int *rv, const int *rva) {
  const intervals_p L = iv[s];
  const long unit = static_cast<long>(lstrides[s]) * sizeof(T);
  // Byte distance between neighbouring section elements, negative when the axis is walked
  // downwards.
  long step = L->stride * unit;
  if (rv[s]) step = -step;
  for (int q = 0; q < L->ni; ++q) {
    // rva reverses the order of the runs, rv the order inside a run. For runs {0, 1} and {4, 5},
    // rv alone visits 1, 0, 5, 4, and both together visit 5, 4, 1, 0.
    const int r = rva[s] ? L->ni - 1 - q : q;
    const long n = (static_cast<long>(L->lsend[r]) - L->lsstart[r] + L->stride - 1) / L->stride;
    if (n <= 0) continue;
    // A reversed run begins at its last element: local start 3, stride 2 and n = 3 begin at 7,
    // then step to 5 and 3.
    const long first = rv[s] ? L->lsstart[r] + (n - 1) * L->stride : L->lsstart[r];
    unsigned char *p = addr + unit * first;
    if (s > 0) {
      for (long t = 0; t < n; ++t) walk<T>(s - 1, iv, lstrides, p + t * step, buffer, offset, iflag, rv, rva);
      continue;
    }
    T *b = buffer + *offset;
    // Ascending neighbours can move as one block. A step of minus one element fails this test,
    // because its order must be reversed.
    if (step == static_cast<long>(sizeof(T))) {
      if (iflag == 1)
        std::memcpy(b, p, n * sizeof(T));
      else
        std::memcpy(p, b, n * sizeof(T));
    } else if (iflag == 1)
      for (long t = 0; t < n; ++t) b[t] = *reinterpret_cast<T *>(p + t * step);
    else
      for (long t = 0; t < n; ++t) *reinterpret_cast<T *>(p + t * step) = b[t];
    *offset += n;
  }
}

// Packs A's elements into a private stage, then unpacks them into B, so A is read completely
// before B is written.
template <class T>
int copy_shm(int start, int rank, intervals_p *ia, intervals_p *ib, const int *lsa, const int *lsb,
             void *addr_a, void *addr_b, const int *rv_a, const int *rva_a, const int *rv_b,
             const int *rva_b, int line) {
  long n = 1;
  for (int i = 0; i < rank; ++i) {
    // Runs pair up by position, so the two lists of an axis must have equally many.
    if (ia[i]->ni != ib[i]->ni) KOV_i_error_internal("shm_copy", line);
    n *= interval_size(ia[i]);
  }
  if (n <= 0) return 0;
  std::vector<T> stage(n);
  long off = 0;
  walk<T>(start, ia, lsa, static_cast<unsigned char *>(addr_a), stage.data(), &off, 1, rv_a, rva_a);
  // The second walk reads the stage from its beginning again.
  off = 0;
  walk<T>(start, ib, lsb, static_cast<unsigned char *>(addr_b), stage.data(), &off, 0, rv_b, rva_b);
  return 0;
}

}  // namespace

// The line argument is used just for the internal error report. Unnamed parameters are ignored.
#define VRENK_WALK_MEMBERS(suffix, bytes, line)                                                   \
  int do_intervals_copy_##suffix(int start, int, intervals_p *intervals, const int *lstrides, int, \
                                 void *addr, void *buffer, long *offset, int iflag, const int *rv, \
                                 const int *rva) {                                                 \
    walk<Bits<bytes>>(start, intervals, lstrides, static_cast<unsigned char *>(addr),              \
                      static_cast<Bits<bytes> *>(buffer), offset, iflag, rv, rva);                 \
    return 0;                                                                                      \
  }                                                                                                \
  int do_iv_copy_shm_##suffix(int start, int rank, intervals_p *ia, intervals_p *ib,               \
                              const int *lsa, const int *lsb, int, void *addr_a, void *addr_b,     \
                              const int *rv_a, const int *rva_a, const int *rv_b,                  \
                              const int *rva_b) {                                                  \
    return copy_shm<Bits<bytes>>(start, rank, ia, ib, lsa, lsb, addr_a, addr_b, rv_a, rva_a, rv_b, \
                                 rva_b, line);                                                     \
  }

extern "C" {
VRENK_WALK_MEMBERS(i4, 4, 68)
VRENK_WALK_MEMBERS(r8, 8, 242)
VRENK_WALK_MEMBERS(c16, 16, 416)
}
