// The dense path of the quadratic programming solver: the residuals, the
// reduced KKT system of order n + m_e and its solve, over dense arrays.
// Internal.
//
// The bound and inequality variables are eliminated from the Newton
// system (see qp_iteration.h) and the rows that involve the bounds are
// scaled by T G, so that no slack is divided by in the matrix:
//   M = [[M00, M01], [A_eq, 0]],
//   M00 = T G (Q + A_in' W^-1 Y_in A_in) + T Z + G S,  M01 = -T G A_eq',
//   rhs = [q; r_eq],
//   q = T p_g + T Z r_l + T G r_d - G p_t - G S r_u
//       + T G A_in' ((y_in r_in + p_w) / w),
// whose solution is [dx; dy_eq]; the other directions follow from dx.
// Matrices of the system are double arrays in the default layout of a
// rank-2 declaration (axis 0 local, axis 1 in column blocks); the factored
// copy F is block-cyclic in 32 x 32 blocks over the default grid.
#pragma once

#include <vector>

#include "qp_iteration.h"

namespace kov::qp::dense {

// An owned array handle, freed with the record.
class Array {
 public:
  Array() = default;
  ~Array();
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;
  KOV_array_t *out() { return &a_; }
  KOV_array_t get() const { return a_; }
  VRENK_descriptor_p desc() const { return static_cast<VRENK_descriptor_p>(a_); }
  explicit operator bool() const { return a_ != nullptr; }

 private:
  KOV_array_t a_ = nullptr;
};

// The whole of v on every process.
std::vector<double> replicate(const Vec &v);
// *b := an array of a's shape and element type, axis 0 local and axis 1
// distributed (rank 2), holding a's elements when copy is set.
int new_dup_array(KOV_array_t a, Array *b, bool copy);
// The same with both axes distributed in blocks of block.
int new_dup_array_bc(KOV_array_t a, Array *b, int block, bool copy);
// *b := an array of the transposed shape, axis 0 local, holding a' when
// copy is set.
int new_trs_array(KOV_array_t a, Array *b, bool copy);
// M (n + m_e square), M00 (n x n) and M01 (n x m_e, only when m_e > 0).
int create_lp_array2(Array *M, Array *M00, Array *M01, int n, int m_e);

int compute_residual(const Problem &p, const Iterate &it, Residuals *r);
int compute_m00(const Problem &p, const Iterate &it, const Array &M00);
int compute_m01(const Problem &p, const Iterate &it, const Array &M01);
int assemble_m(const Problem &p, const Array &M, const Array &M00, const Array &M01);
// F (made on first use) := M, LU-factorised; *setup the LU setup's id.
int factor_m(const Array &M, Array *F, int *setup);

// The centring terms and right-hand side of one solve.
struct Rhs {
  Vec rhs, p_g, p_t, p_w, q;
};
Rhs make_rhs(const Problem &p);
int setup_rhs2(const Problem &p, const Iterate &it, const Residuals &r, double mu, double sigma, Rhs *b);
// Solves with the factors of setup and recovers the whole direction.
int solve_mb2(const Problem &p, const Iterate &it, const Residuals &r, const Array &F, int setup, Rhs *b,
              Direction *d);

// Element-wise work on this process's elements of vectors of one extent.
template <class F>
void each(const Vec &v, F &&f) {
  for (int i = 0, k = v.local(); i < k; ++i) f(i);
}

// Section copies between a vector and a part of a longer one.
int put(const Vec &from, const Vec &to, int offset);
int take(const Vec &from, int offset, const Vec &to);

}  // namespace kov::qp::dense
