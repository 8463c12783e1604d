// The sparse path of the quadratic programming solver: each Newton step
// solved on the augmented KKT system of order n + m_e + m_in (rows and
// columns in the order x, y_eq, y_in), assembled on process 0 in
// compressed columns and factorised by the bound sparse direct back end.
// Rows that involve the bounds are scaled by T G (the product of the two
// bound slacks), so that no slack is divided by.
//
// The vectors are rank-1 arrays of one element type T (float or double),
// distributed in blocks; the vectors of one length are laid out alike
// (the n-vectors like g, the m_in-vectors like w, the m_e-vectors like
// y_eq), so that element-wise steps are local. The matrices are
// coordinate-storage sparse matrices of the same element type. Every
// routine here is collective over the calling thread's world and holds no
// lock or mutex of its own. Internal.
#pragma once

#include <vector>

#include "sparse_desc.h"
#include "vrenk_optim_backend.h"
#include "vrenk_types.h"

namespace kov::qp {

// A rank-1 array owned by this record (freed with it), or none.
struct OwnedVector {
  KOV_array_t a = nullptr;
  OwnedVector() = default;
  ~OwnedVector();
  OwnedVector(const OwnedVector &) = delete;
  OwnedVector &operator=(const OwnedVector &) = delete;
  VRENK_descriptor_p d() const { return static_cast<VRENK_descriptor_p>(a); }
  // Declares the array like ref (extent, type, blocks, grid) unless it
  // exists; the declaration's code.
  int like(VRENK_descriptor_p ref);
};

// The matrices of a call, null when absent.
struct SpMatrices {
  Sparse_desc_p A_eq = nullptr, Q = nullptr, A_in = nullptr;
};

// The iterate; y_in and w are null when m_in = 0, y_eq when m_e = 0.
struct SpIterate {
  VRENK_descriptor_p z = nullptr, s = nullptr, y_in = nullptr, g = nullptr, t = nullptr, w = nullptr,
                     x = nullptr, y_eq = nullptr;
};

// The problem's vectors (b_eq and b_in only with their matrix).
struct SpData {
  VRENK_descriptor_p u = nullptr, l = nullptr, b_eq = nullptr, b_in = nullptr, c = nullptr;
};

struct SpSizes {
  int n = 0, m_in = 0, m_e = 0;
};

// The residuals the caller declared (r_in only when m_in > 0, r_eq only
// when m_e > 0), laid out like the iterate's vectors of their length.
struct SpResiduals {
  VRENK_descriptor_p r_l = nullptr, r_u = nullptr, r_in = nullptr, r_d = nullptr, r_eq = nullptr;
};

// The right-hand side's centring terms (p_w only when m_in > 0) and its
// scratch (q, and y_in∘r_in + p_w when m_in > 0), declared on the first
// call.
struct SpCentring {
  OwnedVector p_g, p_t, p_w, q, in_rows;
};

// The Newton direction the caller declared (dy_in and dw only when
// m_in > 0, dy_eq only when m_e > 0), laid out like the iterate.
struct SpDirection {
  VRENK_descriptor_p dx = nullptr, dy_eq = nullptr, dy_in = nullptr, dg = nullptr, dt = nullptr, dw = nullptr,
                     dz = nullptr, ds = nullptr;
};

// What the sparse path keeps for one call. The pattern of K does not
// change between iterations: the diagonal bookkeeping is made by the
// first assembly, the compressed arrays by the first conversion and
// refilled afterwards, and the back end's setup by the first
// factorisation.
struct SpKkt {
  SpSizes size;
  int order = 0;  // n + m_e + m_in
  int nnz = 0;    // entries of K, known on every process
  // Q's diagonal: the entries of this process's part of Q (positions in
  // its local arrays) that carry the barrier term of their position (the
  // first stored one on the lowest process that stores the position), and
  // on process 0 the positions Q stores nowhere, which get an entry of
  // their own.
  bool diagonal_known = false;
  std::vector<int> diagonal_entries, missing;
  // Process 0: the triples of K, and K in compressed columns (malloc).
  std::vector<double> triple_values;
  std::vector<int> triple_rows, triple_cols;
  double *values = nullptr;
  int *rows = nullptr, *col_start = nullptr;
  // Process 0, made by the first conversion: for each entry of the sorted
  // compressed columns before entries of one position were summed, the
  // triple it holds and the entry of K it goes into, so that a later
  // assembly places its values without sorting again.
  bool placed = false;
  std::vector<int> csc_source, csc_target;
  // The right-hand side and solution, held whole on process 0.
  OwnedVector rhs;
  kov_sparse_direct_binding binding{};
  void *setup = nullptr;
  SpKkt() = default;
  ~SpKkt();
  SpKkt(const SpKkt &) = delete;
  SpKkt &operator=(const SpKkt &) = delete;
};

// r_l = l − x + g, r_u = t + x − u, r_in = b_in − A_in x + w,
// r_d = A_inᵀy_in + z − s − Q x + A_eqᵀy_eq − c, r_eq = b_eq − A_eq x
// (terms of absent matrices left out); work is an n-vector of scratch,
// declared like g on the first call. 0, or the first failing step's code.
int compute_sp_residual(const SpMatrices &A, const SpIterate &v, const SpData &d, const SpSizes &size,
                        const SpResiduals &r, OwnedVector *work);

// K's values from the current iterate, assembled on process 0 from every
// process's triples (messages of tags 1001 to 1004 to process 0) and
// converted to compressed columns, rows ascending within each column;
// kkt->nnz is K's entry count on every process. 0, or the code of a
// failed step (the same on every process).
int assemble_sp_m(const SpMatrices &A, const SpIterate &v, SpKkt *kkt);

// The centring terms p_g = σμ − z∘g, p_t = σμ − s∘t, p_w = σμ − y_in∘w
// and kkt->rhs = [q; r_eq; y_in∘r_in + p_w] with
// q = t∘p_g + r_l∘z∘t + r_d∘g∘t − p_t∘g − r_u∘s∘g. 0 or a step's code.
int setup_rhs(const SpResiduals &r, const SpIterate &v, double mu, double sigma, SpCentring *p, SpKkt *kkt);

// Factorises K (factor 1; new_structure 1 for the first time, 0 for new
// values on the kept pattern) or only solves with the kept factors
// (factor 0), replacing kkt->rhs by the solution. The back end's result
// made the same on every process: 0, the code any process met, or 323
// when process 0 finds the solution's residual above the right-hand side.
int factor_sp_kkt(SpKkt *kkt, int factor, int new_structure);

// The direction from the solution [dx; dy_eq; dy_in] in kkt->rhs:
// dg = dx − r_l, dt = −dx − r_u, dw = A_in dx − r_in, dz = (p_g − z∘dg)/g,
// ds = (p_t − s∘dt)/t. 0 or a step's code.
int solve_sp_mb(const SpKkt &kkt, const SpMatrices &A, const SpResiduals &r, const SpCentring &p,
                const SpIterate &v, const SpDirection &dir);

// Releases the back end's factors when a setup exists; the release's
// result (0 when there is none).
int release_sp_kkt(SpKkt *kkt);

}  // namespace kov::qp
