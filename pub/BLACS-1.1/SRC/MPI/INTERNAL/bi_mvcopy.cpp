// Packing of a column-major matrix into a contiguous vector (column after
// column) and back, for the combines. Items are copied as bit patterns;
// complex matrices travel as real ones of twice the rows.
#include <cstdint>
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

void BI_dmvcopy(int m, int n, double *A, int lda, double *buff) {
  mvcopy(m, n, reinterpret_cast<const uint64_t *>(A), lda, reinterpret_cast<uint64_t *>(buff));
}
void BI_dvmcopy(int m, int n, double *A, int lda, double *buff) {
  vmcopy(m, n, reinterpret_cast<uint64_t *>(A), lda, reinterpret_cast<const uint64_t *>(buff));
}
void BI_smvcopy(int m, int n, float *A, int lda, float *buff) {
  mvcopy(m, n, reinterpret_cast<const uint32_t *>(A), lda, reinterpret_cast<uint32_t *>(buff));
}
void BI_svmcopy(int m, int n, float *A, int lda, float *buff) {
  vmcopy(m, n, reinterpret_cast<uint32_t *>(A), lda, reinterpret_cast<const uint32_t *>(buff));
}
void BI_imvcopy(int m, int n, int *A, int lda, int *buff) { mvcopy<int>(m, n, A, lda, buff); }
void BI_ivmcopy(int m, int n, int *A, int lda, int *buff) { vmcopy<int>(m, n, A, lda, buff); }
