// The operators the loop applies, y = Op x on whole vectors:
//   Plain   y = A x: the dense matrix-vector product (A's axes 0 and 1) or
//           the sparse product;
//   Normal  y = A^T A x (real) or A^H A x (complex) in two products through
//           the intermediate t = A x of A's m rows: a dense A through its
//           transpose At (n x m, rows whole on each process, made once per
//           call), y = At t or y = conj(At) t; a sparse A through the
//           sparse product's transposed forms, never transposed itself.
// Each product's non-zero code is reported by the routine that gives it.
#pragma once

#include <kov/kov-c.h>

#include "sparse_desc.h"
#include "vrenk_handles.h"
#include "vrenk_spmv.h"
#include "vrenk_types.h"

namespace kov::eigen_iter {

constexpr int kDense = 1, kSparse = 2;

struct Plain {
  void *a;
  int kind;
  int operator()(KOV_array_t y, KOV_array_t x) const {
    return kind == kDense ? KOV_mat_vec_mult_noadd(y, a, x, 0, 0, 1, 0) : KOV_matvec_sparse(y, a, x);
  }
};

class Normal {
 public:
  // m: A's rows; n: its columns; type: the element type.
  Normal(void *a, int kind, int m, int n, int type, bool complex);
  ~Normal();
  Normal(const Normal &) = delete;
  Normal &operator=(const Normal &) = delete;
  int operator()(KOV_array_t y, KOV_array_t x) const;

 private:
  void *a_;
  int kind_;
  bool complex_;
  Sparse_desc_p sparse_ = nullptr;
  KOV_array_t at_ = nullptr, t_ = nullptr;
};

}  // namespace kov::eigen_iter
