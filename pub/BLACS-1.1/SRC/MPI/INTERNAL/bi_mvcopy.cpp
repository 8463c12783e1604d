// Packing of a column-major matrix into a contiguous vector (column after
// column) and back, for the combines. Items are copied as bit patterns;
// complex matrices travel as real ones of twice the rows.
#include <cstring>

#include "bi_internal.h"

namespace {

template <class Item>
void mvcopy(int m, int n, const Item *A, int lda, Item *buff) {
  if (m == lda || n == 1) {
    if (static_cast<long>(m) * n > 0) std::memcpy(buff, A, sizeof(Item) * m * n);
  } else if (m == 1) {
    for (int j = 0; j < n; ++j) buff[j] = A[static_cast<long>(j) * lda];
  } else {
    for (int j = 0; j < n; ++j, buff += m, A += lda)
      if (m >= 1) std::memcpy(buff, A, sizeof(Item) * m);
  }
}

template <class Item>
void vmcopy(int m, int n, Item *A, int lda, const Item *buff) {
  if (m == lda || n == 1) {
    if (static_cast<long>(m) * n > 0) std::memcpy(A, buff, sizeof(Item) * m * n);
  } else if (m == 1) {
    for (int j = 0; j < n; ++j) A[static_cast<long>(j) * lda] = buff[j];
  } else {
    for (int j = 0; j < n; ++j, buff += m, A += lda)
      if (m >= 1) std::memcpy(A, buff, sizeof(Item) * m);
  }
}

}  // namespace

// Items are copied as their bits.
#define BI_DEFINE_MVCOPY(L, S, T)                                                   \
  void BI_##L##mvcopy(int m, int n, T *A, int lda, T *buff) {                       \
    using B = kov::Bits<sizeof(T)>;                                                 \
    mvcopy(m, n, reinterpret_cast<const B *>(A), lda, reinterpret_cast<B *>(buff)); \
  }                                                                                 \
  void BI_##L##vmcopy(int m, int n, T *A, int lda, T *buff) {                       \
    using B = kov::Bits<sizeof(T)>;                                                 \
    vmcopy(m, n, reinterpret_cast<B *>(A), lda, reinterpret_cast<const B *>(buff)); \
  }
KOV_REAL_TYPES(BI_DEFINE_MVCOPY)
#undef BI_DEFINE_MVCOPY
