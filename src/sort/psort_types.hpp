// The four key types of the parallel sort and, per type, the one-process
// kernels it calls: one trait per type, so that every driver and kernel of
// the facility is a template over the key type and a type code is turned
// into a type in one place (dispatch).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <limits>
#include <type_traits>
#include <vector>

#include <mpi.h>

#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_local_sort.h"
#include "vrenk_radix_sort.h"

namespace kov::sort {

using SortTypes = Types<int32_t, int64_t, float, double>;

template <class K>
struct Kernels;

#define KOV_SORT_KERNELS(K, q, rdx, sr, ir)                                                     \
  template <>                                                                                   \
  struct Kernels<K> {                                                                           \
    static void quicksort(int n, K *one_based) { q(n, one_based); }                             \
    static void radix(int n, K *keys) { rdx(n, keys); }                                         \
    static void stable_rank(int n, const K *one_based, int32_t *ranks) { sr(n, one_based, ranks); } \
    static void quickrank(int n, K *one_based, int32_t *ranks) { ir(n, one_based, ranks); }     \
  };
KOV_SORT_KERNELS(int32_t, quicksort_i, kov_radix_sort_int4, stable_rank_i4, quickrank_i)
KOV_SORT_KERNELS(int64_t, quicksort_i8, kov_radix_sort_int8, stable_rank_i8, quickrank_i8)
KOV_SORT_KERNELS(float, quicksort_s, kov_radix_sort_real4, stable_rank_r4, quickrank_s)
KOV_SORT_KERNELS(double, quicksort_d, kov_radix_sort_real8, stable_rank_r8, quickrank_d)
#undef KOV_SORT_KERNELS

// Elements of an array, and those this process holds.
inline int64_t element_count(VRENK_descriptor_p a) {
  int64_t n = 1;
  for (int k = 0; k < a->rank; ++k) n *= a->extents[k];
  return n;
}

inline int64_t local_count(VRENK_descriptor_p a) {
  if (!a->local_data_address) return 0;
  int64_t n = 1;
  for (int k = 0; k < a->rank; ++k) n *= a->subgrid_sizes[k];
  return n;
}

// Frees a working copy (nothing when it is the original itself).
inline void free_copy(VRENK_descriptor_p copy, VRENK_descriptor_p original) {
  if (!copy || copy == original) return;
  KOV_array_t h = copy;
  VRENK_free(&h);
}

// The world rank of every rank of comm.
std::vector<int> world_ranks(MPI_Comm comm);

// Calls f(Elem<K>{}) for the key type named by code; any other code
// answers KOV_ERR_ARG_DTYPE without calling f.
template <class F>
int dispatch(int code, F &&f) {
  return dispatch_type<SortTypes>(code, std::forward<F>(f));
}

inline bool is_key_type(int code) {
  return dispatch(code, [](auto) {}) == 0;
}

// Storage of the large scratch buffers of the sort (freed with std::free):
// from 8 MiB on, aligned to and advised for transparent huge pages, so that
// first touching the buffer costs a fault per 2 MiB instead of per 4 KiB
// page; an exhausted heap is the library's out-of-memory report.
inline void *scratch(size_t bytes) {
  constexpr size_t kLarge = size_t{8} << 20, kHuge = size_t{2} << 20;
  void *p = nullptr;
  if (bytes >= kLarge) {
    if (posix_memalign(&p, kHuge, bytes) != 0) p = nullptr;
    if (p) madvise(p, bytes, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes > 0 ? bytes : 1);
  }
  if (!p) KOV_i_error_malloc();
  return p;
}

// Scratch of n elements of T owned by scope (none for n = 0); an
// exhausted heap is the library's out-of-memory report.
template <class T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(int64_t n) { resize(n); }
  ~Buffer() { std::free(p_); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  void resize(int64_t n) {
    std::free(p_);
    p_ = nullptr;
    n_ = n;
    if (n > 0) {
      p_ = static_cast<T *>(scratch(sizeof(T) * static_cast<size_t>(n)));
    }
  }
  // Hands the storage to the caller, who frees it with std::free.
  T *release() {
    T *p = p_;
    p_ = nullptr;
    n_ = 0;
    return p;
  }
  T *data() const { return p_; }
  T &operator[](int64_t i) const { return p_[i]; }
  int64_t size() const { return n_; }

 private:
  T *p_ = nullptr;
  int64_t n_ = 0;
};

}  // namespace kov::sort
