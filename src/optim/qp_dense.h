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
// The blocks are scaled in double arrays block-cyclic in 32 x 32 blocks
// over the default grid, the layout of the array F that the LU factorises;
// M is assembled straight into F, whose fixed part (A_eq and A_eq') is laid
// out once a call.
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
  // This process's elements of a rank-2 double array, column by column.
  double *data() const;
  long local() const;

 private:
  KOV_array_t a_ = nullptr;
};

// The whole of v on every process.
std::vector<double> replicate(const Vec &v);

// The whole of a fixed list of vectors on every process, by one exchange
// a call. Who holds which elements is learnt on the first call (the
// vectors passed later have the same layouts); when a layout does not
// split its extent into one contiguous run per process, each vector is
// replicated alone. Collective.
class Gather {
 public:
  int run(const std::vector<const Vec *> &vs, const std::vector<std::vector<double> *> &out);

 private:
  bool planned_ = false, runs_ = false;
  std::vector<std::vector<int>> lo_, k_;  // per vector, per process
  std::vector<int> counts_, displs_;
  std::vector<double> send_, recv_;
  void plan(const std::vector<const Vec *> &vs);
};

// The whole of the iterate's paired vectors on every process, refreshed
// once per iteration by one exchange.
class Replicas {
 public:
  std::vector<double> z, s, g, t, y_in, w;
  // Collective.
  int refresh(const Iterate &it);

 private:
  Gather gather_;
};

// The right-hand side [q; r_eq] stacked into the vector the LU solves
// with, and its solution [dx; dy_eq] taken apart, each by one exchange.
// The vectors passed keep their layouts from call to call. Collective.
class Stack {
 public:
  // whole := [top; bottom].
  int put(const Vec &top, const Vec &bottom, const Vec &whole);
  // [top; bottom] := whole.
  int take(const Vec &whole, const Vec &top, const Vec &bottom);

 private:
  Gather parts_, stacked_;
  std::vector<double> top_, bottom_, whole_;
  std::vector<int> whole_at_, top_at_, bottom_at_;  // global indices of the local elements
};

// *b := an array of a's shape and element type, axis 0 local and axis 1
// distributed (rank 2), holding a's elements when copy is set.
int new_dup_array(KOV_array_t a, Array *b, bool copy);
// The same with both axes distributed in blocks of block.
int new_dup_array_bc(KOV_array_t a, Array *b, int block, bool copy);
// *b := an array of the transposed shape, axis 0 local, holding a' when
// copy is set.
int new_trs_array(KOV_array_t a, Array *b, bool copy);

// What the system's matrices are made from, for the call, all
// block-cyclic in 32 x 32 blocks over the default grid: F (order n + m_e)
// that the LU factorises, with its fixed part F0 (A_eq' above, A_eq below,
// zeros elsewhere), the blocks M00 and Ht = (Y W^-1 A_in T G)' scaled each
// iteration from the unscaled Q and A_in' kept in their layouts, and A_in,
// in the layout in which the product Ht A_in moves no operand. At and Aet
// (A_eq', axis 0 local) also serve the products by A_in' and A_eq'.
struct Kkt {
  Array M00, Q, At, Ht, A_in, Aet, F, F0;
  bool fixed_filled = false;  // F0's A_eq' and A_eq written
};
int create_lp_array2(const Problem &p, Kkt *k);
// Writes F0's fixed blocks once, at the first factorisation, so that a call
// ending before one makes no section transfer (as when the arrays were
// assembled each iteration).
int fill_fixed_part(const Problem &p, Kkt *k);

int compute_residual(const Problem &p, const Kkt &k, const Iterate &it, const Vec &qx,
                     Residuals *r);
int compute_m00(const Problem &p, const Replicas &v, const Kkt &k);
// F := F0 outside its top left block, the block M01 scaled as it is copied.
int compute_m01(const Problem &p, const Replicas &v, const Kkt &k);
// M00 into the top left block of F.
int assemble_m(const Kkt &k);
// F LU-factorised; *setup the LU setup's id.
int factor_m(const Kkt &k, int *setup);

// The centring terms and right-hand side of one solve, with the work
// vectors of the inequality term.
struct Rhs {
  Vec rhs, p_g, p_t, p_w, q, v, atv;
  Stack stack;
};
Rhs make_rhs(const Problem &p);
int setup_rhs2(const Problem &p, const Kkt &k, const Iterate &it, const Residuals &r, double mu,
               double sigma, Rhs *b);
// Solves with the factors of setup and recovers the whole direction.
int solve_mb2(const Problem &p, const Iterate &it, const Residuals &r, const Array &F, int setup,
              Rhs *b, Direction *d);

// Element-wise work on this process's elements of vectors of one extent.
template <class F>
void each(const Vec &v, F &&f) {
  for (int i = 0, k = v.local(); i < k; ++i) f(i);
}

// The section copy of the whole of a rank-2 array a into b from (row0, col0).
int section2(KOV_array_t a, KOV_array_t b, int row0, int col0);

}  // namespace kov::qp::dense
