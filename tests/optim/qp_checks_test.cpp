// The quadratic programming solver's refusals: one table of bad calls,
// each answered with its code on every process (a program fails when any
// rank fails), nothing printed, x and the in/out arguments left as they were.
#include <gtest/gtest.h>

#include <vector>

#include "spsolve_support.h"
#include "vrenk_qp.h"

namespace {

using namespace spt;

// Builds small matrices and vectors from a table of shapes and lengths, passes them to KOV_qp and
// checks the returned code for each row. The builders turn an absent kind or a zero length into a
// null handle, so a missing argument is just another table entry. Vectors are filled with 7, which
// later serves as the mark that x was not written. Handles are created and released within one
// pass of the loop, so no row depends on another.
class QpChecks : public movers::Session {};

enum Kind { NONE, DENSE, SPARSE };

struct Shape {
  Kind kind;
  int rows, cols;
};

// The n_ fields are vector lengths, with 0 giving a null handle. The initialisers in the table are
// positional, so the order of these fields must not change.
struct Case {
  const char *what;
  Shape a_eq, q, a_in;
  int n_c, n_beq, n_bin, n_l, n_u, n_x;
  int x_type;
  int solver;  // -1: no attribute record
  int code;
};

// A matrix of the given shape holding its diagonal, dense or sparse.
KOV_array_t matrix_of(const Shape &s) {
  // A null handle stands for an argument the caller left out.
  if (s.kind == NONE) return nullptr;
  if (s.kind == SPARSE) {
    System sys;
    // System holds only the column count, so the row count goes to matrix separately: a 5 by 4
    // shape gets n = 4, four entries and an empty last row.
    sys.n = s.cols;
    for (int i = 0; i < s.rows && i < s.cols; ++i) {
      sys.rows.push_back(i);
      sys.cols.push_back(i);
      sys.values.push_back(1.0 + i);
    }
    return matrix(sys, KOV_SPARSE_COO, KOV_TYPE_REAL8, s.rows);
  }
  std::vector<double> whole(static_cast<std::size_t>(s.rows) * s.cols, 0.0);
  // Storage is by columns, so diagonal entry i sits at i + i * rows: for 2 by 4, positions 0 and 3
  // hold 1 and 2.
  for (int i = 0; i < s.rows && i < s.cols; ++i) whole[i + static_cast<std::size_t>(i) * s.rows] = 1.0 + i;
  return rhs(whole, s.rows, s.cols);
}

KOV_array_t vector_of(int n, int type = KOV_TYPE_REAL8) {
  if (n <= 0) return nullptr;
  if (type == KOV_TYPE_INT4) return line_of(std::vector<int>(n, 7), type);
  if (type == KOV_TYPE_REAL4) return line_of(std::vector<float>(n, 7.0f), type);
  return line_of(std::vector<double>(n, 7.0), type);
}

// The kind must be the one the handle was built with, since sparse handles have their own free
// call. The handle comes by value, so the caller's copy is not reset.
void release(KOV_array_t a, Kind kind) {
  if (!a) return;
  if (kind == SPARSE)
    KOV_free_sparse(&a);
  else
    KOV_free(&a);
}

TEST_F(QpChecks, RefusedCallsAnswerAlikeAndLeaveXAlone) {
  const Shape eq{DENSE, 2, 4}, q{DENSE, 4, 4}, in{DENSE, 3, 4};
  const Shape seq{SPARSE, 2, 4}, sq{SPARSE, 4, 4}, sin{SPARSE, 3, 4};
  const Shape none{NONE, 0, 0};
  const int R8 = KOV_TYPE_REAL8;
  // Consistent sizes are 4 unknowns, 2 equalities and 3 inequalities; the extent rows break one of
  // these, as l of 5 does against n = 4.
  const std::vector<Case> cases = {
      {"neither A_eq nor A_in", none, q, none, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_ARG_ARRAY},
      {"sparse neither", none, sq, none, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_ARG_ARRAY},
      {"x of integers", eq, q, in, 4, 2, 3, 4, 4, 4, KOV_TYPE_INT4, -1, KOV_ERR_ARG_DTYPE},
      {"sparse x of integers", seq, sq, sin, 4, 2, 3, 4, 4, 4, KOV_TYPE_INT4, -1, KOV_ERR_ARG_DTYPE},
      {"dense A_in, sparse Q", eq, sq, in, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_ARG_ARRAY},
      {"sparse A_in, dense A_eq", eq, sq, sin, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_ARG_ARRAY},
      {"sparse A_eq alone, dense Q", seq, q, none, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_ARG_ARRAY},
      {"missing b_eq", eq, q, in, 4, 0, 3, 4, 4, 4, R8, -1, KOV_ERR_ARG_ARRAY},
      {"c of 3", eq, q, in, 3, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"l of 5", eq, q, in, 4, 2, 3, 5, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"u of 3", seq, sq, sin, 4, 2, 3, 4, 3, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"b_eq of 3", eq, q, in, 4, 3, 3, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"b_in of 2", seq, none, sin, 4, 2, 2, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"A_eq of 5 columns", {DENSE, 2, 5}, q, in, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"sparse A_in of 3 columns", seq, sq, {SPARSE, 3, 3}, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"Q not square", eq, {DENSE, 3, 4}, in, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"sparse Q not square", seq, {SPARSE, 5, 4}, none, 4, 2, 3, 4, 4, 4, R8, -1, KOV_ERR_MATCH_EXTENTS},
      {"sparse solver type 5", seq, sq, sin, 4, 2, 3, 4, 4, 4, R8, 5, KOV_ERR_NOTSUPPORT},
      {"sparse solver type 2", seq, none, sin, 4, 2, 3, 4, 4, 4, R8, 2, KOV_ERR_NOTSUPPORT},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    KOV_array_t a_eq = matrix_of(k.a_eq), qm = matrix_of(k.q), a_in = matrix_of(k.a_in);
    KOV_array_t c = vector_of(k.n_c), b_eq = vector_of(k.n_beq), b_in = vector_of(k.n_bin);
    KOV_array_t l = vector_of(k.n_l), u = vector_of(k.n_u), x = vector_of(k.n_x, k.x_type);
    KOV_qp_attr_t attr = nullptr;
    if (k.solver >= 0) {
      KOV_qp_attr_init(&attr);
      int v = k.solver;
      KOV_qp_attr_set(attr, KOV_QP_SOLVER_TYPE, &v);
    }
    int iterations = 5;
    double tolerance = 1e-3;
    // Capture covers the solver call alone and must be ended in each pass before the next one
    // starts it again.
    testing::internal::CaptureStdout();
    const int rc = KOV_qp(a_eq, qm, a_in, c, b_eq, b_in, l, u, x, &iterations, &tolerance, attr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rc, k.code);
    EXPECT_EQ(iterations, 5);
    EXPECT_EQ(tolerance, 1e-3);
    bool kept = true;
    // Each process checks just the elements it holds, so one without any keeps true. The cast has
    // to follow the element type x was created with.
    movers::for_each_local(desc(x), [&](const long *, unsigned char *p) {
      if (k.x_type == KOV_TYPE_INT4) kept = kept && *reinterpret_cast<int *>(p) == 7;
      if (k.x_type == KOV_TYPE_REAL8) kept = kept && *reinterpret_cast<double *>(p) == 7.0;
    });
    EXPECT_TRUE(kept);
    KOV_qp_attr_destroy(&attr);
    release(a_eq, k.a_eq.kind);
    release(qm, k.q.kind);
    release(a_in, k.a_in.kind);
    // Vectors are dense handles whatever the matrices are; release skips the null ones, such as
    // the missing b_eq.
    for (KOV_array_t *v : {&c, &b_eq, &b_in, &l, &u, &x}) release(*v, DENSE);
  }
}

}  // namespace
