// The iterative solver framework: the checks and defaults in one table, the
// convergence test in one table, the preconditioners against formulas and
// LAPACK worked out in the test, Richardson on a diagonally dominant matrix
// in every storage form and floating type against the true residual and
// LAPACK's solution, the operands' preparation, the single-node products
// against the message path bit for bit, and the refusals of bad matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "iter_fixture.h"
#include "mpi_counters.h"
#include "sparse_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_la.hpp"
#include "vrenk_sparse_kernels.h"
#include "vrenk_desc.h"
#include "vrenk_query.h"
#include "vrenk_spmv.h"
#include "vrenk_sysinfo.h"
#include "vrenk_vec_kernels.h"

namespace {

using namespace sp;
using namespace itest;

// Drives the iterative solver at two levels. Some tests call single stages directly: the argument
// check, the convergence test, preconditioner setup and application, and the Richardson loop. The
// rest go through the public solve and judge the returned code, the pass count in iparm[5], the
// norm in rparm[0] and the gathered x. Matrices come from seeded generators, are declared as
// distributed sparse arrays and are compared with results worked out serially from the same data.
// For the direct calls the order is fixed: check the arguments, set up, compute the
// preconditioner, then apply or iterate, and free what was made.
class Iter : public movers::Session {};

// ---------------------------------------------------------------- checks

TEST_F(Iter, ChecksAndDefaults) {
  KOV_set_safety(0);
  const int n = 10;
  Matrix<double> M = dominant<double>(12, 3);
  // The first 100 of the 144 column-major values are read again as a 10 x 10 matrix, which moves
  // the old diagonal entries off the diagonal: the one at (1,1), index 13, lands at row 3, column
  // 1. The diagonal therefore has to be set again below.
  M = from_dense(n, std::vector<double>(M.dense.begin(), M.dense.begin() + n * n));
  for (int i = 0; i < n; ++i) M.dense[i * n + i] = 5;
  // Changing M.dense leaves ptr, cols and vals as they were, so the compressed rows are rebuilt to
  // hold the new diagonal before declare reads them.
  M = from_dense(n, M.dense);
  KOV_array_t A = declare(M, kCSR);
  KOV_array_t b = line(std::vector<double>(n, 1.0)), x = line(std::vector<double>(n, 0.0));
  // ip and rp are taken by value, so each call starts from fresh arrays and hands back the copies
  // that the check has written its defaults into.
  auto check = [&](std::vector<int> ip, std::vector<double> rp, KOV_array_t bb, KOV_array_t xx) {
    const int rc = KOV_i_iter_solve_check_args(sparse(A), desc(bb), desc(xx), ip.data(), rp.data());
    return std::make_tuple(rc, ip, rp);
  };
  {
    // Zeros ask for the defaults, and the zero in iparm[4] is itself a valid setting that comes
    // back unchanged.
    auto [rc, ip, rp] = check({0, 0, 0, 0, 0, 0}, {0, 0}, b, x);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ip, (std::vector<int>{5, 8, 11, 11, 0, 10000}));
    EXPECT_EQ(rp, (std::vector<double>{1e-8, 1.0}));
  }
  struct Case {
    std::vector<int> ip;
    double tol;
    int code;
    int entry_value;  // the iparm[2] expected after the call (-99: not checked)
  };
  // The rows probe one entry at a time. With method 5 an iparm[2] of 50 comes back as 11 on this
  // matrix of order 10, while -1 is refused with 104 and left as it was. Methods 6 and 1 take -3
  // unchanged. The tolerance may be 1.0, but 1.5 and a negative value are refused.
  const Case cases[] = {
      {{5, 0, 50, 0, 0, 0}, 0, 0, 11},   {{6, 0, -3, 0, 0, 0}, 0, 0, -3},  {{1, 0, -3, 0, 0, 0}, 0, 0, -3},
      {{5, 0, -1, 0, 0, 0}, 0, 104, -1}, {{8, 0, 0, 0, 0, 0}, 0, 104, 0},  {{6, 11, 0, 0, 0, 0}, 0, 104, 0},
      {{6, 0, 0, 12, 0, 0}, 0, 104, 0},  {{6, 0, 0, 0, 2, 0}, 0, 104, 0},  {{6, 0, 0, 0, 0, -1}, 0, 104, 0},
      {{6, 0, 0, 0, 0, 0}, 1.5, 104, 0}, {{6, 0, 0, 0, 0, 0}, -1e-3, 104, 0}, {{6, 0, 0, 0, 0, 0}, 1.0, 0, 0},
  };
  for (const Case &c : cases) {
    auto [rc, ip, rp] = check(c.ip, {c.tol, 0}, b, x);
    EXPECT_EQ(rc, c.code) << c.ip[0] << " " << c.ip[1] << " " << c.ip[2] << " tol " << c.tol;
    EXPECT_EQ(ip[2], c.entry_value);
  }
  // Shapes, ranks, types, extents and null arrays.
  std::vector<int> ip(6, 0);
  std::vector<double> rp(2, 0);
  KOV_array_t b2 = nullptr, bf = line(std::vector<float>(n, 1.f)), b9 = line(std::vector<double>(n - 1, 1.0));
  // b2 holds the right number of elements, 10 x 1, but has rank 2, so the 13 expected below can
  // come from the rank alone.
  int ext[2] = {n, 1};
  KOV_declare(&b2, 2, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(A), desc(b2), desc(x), ip.data(), rp.data()), 13);
  // Each operand differs from a valid one in a single respect: bf in its element type (51), b9 in
  // its extent, 9 against 10 (53).
  EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(A), desc(bf), desc(x), ip.data(), rp.data()), 51);
  EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(A), desc(b9), desc(x), ip.data(), rp.data()), 53);
  EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(A), desc(b), desc(x), nullptr, rp.data()), 104);
  EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(A), desc(b), desc(x), ip.data(), nullptr), 104);
  // A rectangular matrix is refused before the vectors are looked at.
  {
    std::vector<int32_t> ptr{0, 1, 2}, cols{0, 1};
    std::vector<double> vals{1, 1};
    sparse_index_record r{2, 3, 2, ptr.data(), cols.data(), vals.data()};
    KOV_array_t R = nullptr;
    ASSERT_EQ(KOV_i_declare_rep_csr(&R, KOV_TYPE_REAL8, &r, sparse(A)->pg), 0);
    // The other arguments are bad too: b2 alone would answer 13 and the null arrays 104. Getting
    // 102 shows that the shape of the matrix is tested ahead of them.
    EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(R), desc(b2), desc(x), nullptr, nullptr), 102);
    KOV_free_sparse(&R);
  }
  // An integer matrix with integer vectors.
  {
    // An identity matrix: one entry per row, so ptr[i] = i and cols[i] = i. Matrix and vectors
    // agree in type and extent, which leaves the integer type itself as the reason for the 12.
    std::vector<int32_t> ptr(n + 1), cols(n), vals(n, 1);
    for (int i = 0; i <= n; ++i) ptr[i] = i;
    for (int i = 0; i < n; ++i) cols[i] = i;
    sparse_index_record r{n, n, n, ptr.data(), cols.data(), vals.data()};
    KOV_array_t I = nullptr;
    ASSERT_EQ(KOV_i_declare_rep_csr(&I, KOV_TYPE_INT4, &r, sparse(A)->pg), 0);
    KOV_array_t bi = line(std::vector<int32_t>(n, 1)), xi = line(std::vector<int32_t>(n, 0));
    EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(I), desc(bi), desc(xi), ip.data(), rp.data()), 12);
    KOV_free(&bi);
    KOV_free(&xi);
    KOV_free_sparse(&I);
  }
  // Single complex reads and writes floats, double complex doubles.
  {
    Matrix<KOV_cmpx8> Mc = dominant<KOV_cmpx8>(8, 5);
    KOV_array_t Ac = declare(Mc, kCSR);
    KOV_array_t bc = line(std::vector<KOV_cmpx8>(8, KOV_cmpx8{1, 0})), xc = line(std::vector<KOV_cmpx8>(8));
    std::vector<int> ipc(6, 0);
    // The third element is a guard. Two defaults written as doubles would fill 16 bytes and
    // overwrite rpc[2], which starts at byte 8; written as floats they end there and the 7
    // survives.
    float rpc[3] = {0, 0, 7.f};
    EXPECT_EQ(KOV_i_iter_solve_check_args(sparse(Ac), desc(bc), desc(xc), ipc.data(), rpc), 0);
    EXPECT_EQ(rpc[0], 1e-8f);
    EXPECT_EQ(rpc[1], 1.f);
    EXPECT_EQ(rpc[2], 7.f);
    KOV_free(&bc);
    KOV_free(&xc);
    KOV_free_sparse(&Ac);
  }
  for (KOV_array_t *a : {&b, &x, &b2, &bf, &b9}) KOV_free(a);
  KOV_free_sparse(&A);
}

// ---------------------------------------------------------- convergence

TEST_F(Iter, ConvergenceTest) {
  // The state is filled by hand with the fields this test relies on. Precision 2 goes with the r8
  // members and a double norm, precision 1 with the r4 members and a float norm.
  iter_state_s s{};
  s.precision = 2;
  s.conv = KOV_r0;
  s.div_factor = 10000.0;
  s.tol.r8 = 1e-3;
  struct Step {
    int step;
    double norm;
    int answer;
  };
  // The steps share one state, so their order matters: a step 0 sets the reference norm for those
  // after it. From 2.0 the threshold is 2e-3 and the divergence limit 2e4, and both limits count
  // as reached when met exactly, so 19999 still continues. A NaN also answers 0. A start of 5e-4
  // answers 1 although its threshold is 5e-7: it already lies below the tolerance 1e-3 itself.
  const Step seq[] = {{0, 2.0, 0},   {1, 1.0, 0},         {2, 2e-3, 1},         {3, 19999.0, 0},
                      {4, 2e4, -1},  {5, std::nan(""), 0}, {0, 5e-4, 1},         {1, 5e-7, 1},
                      {0, 1.0, 0},   {1, 1e4, -1}};
  for (const Step &c : seq) {
    double r = c.norm;
    EXPECT_EQ(kov_iter_converged(&s, c.step, &r), c.answer) << c.step << " " << c.norm;
    if (c.step == 0) {
      EXPECT_EQ(s.ref_norm.r8, c.norm);
      EXPECT_EQ(s.threshold.r8, 1e-3 * c.norm);
    }
  }
  s.precision = 1;
  // In single precision the same two rules show: the start 0.25 is below the tolerance 0.5 and so
  // converged, while the threshold stored for later steps is 0.5 * 0.25 = 0.125.
  s.tol.r4 = 0.5f;
  float r = 0.25f;
  EXPECT_EQ(kov_iter_converged(&s, 0, &r), 1);
  EXPECT_EQ(s.threshold.r4, 0.125f);
  // A precision that is neither 1 nor 2 answers 0 for the same norm that counted as converged just
  // above.
  s.precision = 3;
  EXPECT_EQ(kov_iter_converged(&s, 0, &r), 0);
}

// -------------------------------------------------------- preconditioners

TEST_F(Iter, PreconditionerFitsItsStorage) {
  Matrix<double> M = dominant<double>(16, 1);
  KOV_array_t b = line(random_vector<double>(16, 2));
  struct Case {
    int form, pc, code;
  };
  // The pairs that must be refused: the point preconditioners on block storage, and block Jacobi
  // on the three forms that store single entries.
  const Case cases[] = {{kVBR, KOV_jacobi, 285}, {kVBR, KOV_ilu, 285}, {kCOO, KOV_bjacobi, 285},
                        {kCSR, KOV_bjacobi, 285}, {kCSC, KOV_bjacobi, 285}};
  for (const Case &c : cases) {
    // x starts at 3.0, a value the solve would change, so finding it intact afterwards shows that
    // the refusal came before any update.
    KOV_array_t A = declare(M, c.form), x = line(std::vector<double>(16, 3.0));
    Reals<double> rp{0, 0};
    // solve takes iparm by value and returns the changed copy in r.iparm, but takes rparm by
    // reference, so rp itself is overwritten.
    Solve r = solve<double>(A, b, x, {KOV_richardson, c.pc, 0, 0, 1, 0}, rp);
    EXPECT_EQ(r.code, c.code);
    // Nothing ran: x is the caller's.
    EXPECT_EQ(whole<double>(x), std::vector<double>(16, 3.0));
    KOV_free(&x);
    KOV_free_sparse(&A);
  }
  KOV_free(&b);
}

// On a diagonal matrix Jacobi and ILU are A: one update with scale 1 from
// x = 0 gives the exact solution, in every form that takes them.
TEST_F(Iter, DiagonalMatrixIsItsOwnPreconditioner) {
  const int n = 9;
  std::vector<double> d(n * n, 0.0), xs(n);
  for (int i = 0; i < n; ++i) {
    d[i * n + i] = 1 << (i % 5);  // powers of two: the quotients are exact
    // Small integers from -4 to 4 keep the products exact as well. For i = 6 the diagonal is 2 and
    // x is 2, so b is 4 and 4 / 2 gives back 2 without rounding, which allows the exact comparison
    // below.
    xs[i] = i - 4;
  }
  Matrix<double> M = from_dense(n, d);
  const std::vector<double> bv = times(M, xs);
  for (int form : {kCOO, kCSR, kCSC})
    for (int pc : {KOV_jacobi, KOV_ilu}) {
      KOV_array_t A = declare(M, form), b = line(bv), x = line(std::vector<double>(n));
      // The zero scale is replaced by the default 1.0, so the first update is the full M^-1 b.
      Reals<double> rp{0, 0};
      Solve r = solve<double>(A, b, x, {KOV_richardson, pc, 0, 0, 0, 0}, rp);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.iparm[5], 2);  // the second pass finds r = 0
      EXPECT_EQ(whole<double>(x), xs);
      KOV_free(&b);
      KOV_free(&x);
      KOV_free_sparse(&A);
    }
}

// The ILU pivots against d_j = a_jj - sum_{i<j} a_ji a_ij / d_i over the
// pattern of A, for a symmetric and a nonsymmetric matrix.
TEST_F(Iter, IluPivotsFollowTheFormula) {
  const int n = 5;
  for (bool symmetric : {true, false}) {
    // Reset for each matrix and advanced by every draw, since value takes the seed by reference
    // and stores the next one in it.
    uint32_t seed = 11;
    std::vector<double> d(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      // The arrays are column-major: d[j * n + i] holds a_ij, so the diagonal runs 4, 5, 6, 7, 8.
      d[i * n + i] = 4 + i;
      for (int j = i + 1; j < n; ++j) {
        // For n = 5 this drops the pairs (0,3), (1,2) and (2,4) on both sides of the diagonal and
        // leaves the other seven.
        if ((i + j) % 3 == 0) continue;  // a sparse pattern, symmetric in shape
        const double v = value<double>(seed);
        d[j * n + i] = v;                                         // a_ij
        d[i * n + j] = symmetric ? v : value<double>(seed) * 2;  // a_ji
      }
    }
    std::vector<double> piv(n);
    // Pivots are made in ascending order because each needs the earlier ones: d_0 = 4, then d_1 =
    // 5 - a_10 a_01 / 4. An entry outside the pattern is 0 in the dense array, so its product adds
    // nothing and the full loop equals the sum over the pattern.
    for (int j = 0; j < n; ++j) {
      double p = d[j * n + j];
      for (int i = 0; i < j; ++i) p -= d[i * n + j] * d[j * n + i] / piv[i];
      piv[j] = p;
    }
    Matrix<double> M = from_dense(n, d);
    KOV_array_t A = declare(M, kCSR), x = line(std::vector<double>(n));
    void *record = nullptr;
    // Setup creates the record, KOV_i_get_pc computes the preconditioner into it, and the
    // application below reads it. One record serves all n unit vectors and is released after the
    // loop.
    ASSERT_EQ(KOV_i_pc_setup(sparse(A), desc(x), KOV_ilu, &record), 0);
    ASSERT_EQ(KOV_i_get_pc(sparse(A), KOV_ilu, record), 0);
    // M^-1 applied to M e_k gives e_k back: M = (D + L) D^-1 (D + U).
    std::vector<double> inv(n);
    // The pivots are tested through their effect: M e_k is built from the formula's pivots, so a
    // different pivot inside the record would give back something other than e_k. For k = 0, u is
    // 4 in its first element, w is 1 there, and Me becomes the first column of A.
    for (int k = 0; k < n; ++k) {
      std::vector<double> e(n, 0.0), Me(n, 0.0);
      e[k] = 1;
      // (D + U) e, D^-1, (D + L)
      std::vector<double> u(n, 0.0), w(n);
      for (int i = 0; i < n; ++i) {
        // The diagonal of both triangular factors is the pivot, not a_ii; the entries above and
        // below it are those of A unchanged, as this factorization alters the diagonal alone.
        u[i] = piv[i] * e[i];
        for (int j = i + 1; j < n; ++j) u[i] += d[j * n + i] * e[j];
      }
      for (int i = 0; i < n; ++i) w[i] = u[i] / piv[i];
      for (int i = 0; i < n; ++i) {
        Me[i] = piv[i] * w[i];
        for (int j = 0; j < i; ++j) Me[i] += d[j * n + i] * w[j];
      }
      KOV_array_t p = line(Me), q = line(std::vector<double>(n));
      ASSERT_EQ(KOV_i_pcvec(KOV_ilu, record, desc(p), desc(q)), 0);
      const std::vector<double> got = whole<double>(q);
      // The expected values are 0 and 1, so an absolute bound is enough.
      for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], e[i], 1e-13) << symmetric << " " << k << " " << i;
      KOV_free(&p);
      KOV_free(&q);
    }
    KOV_i_pc_dealloc(KOV_ilu, record);
    KOV_free(&x);
    KOV_free_sparse(&A);
  }
}

// On one process the sweeps run on the vectors' own storage (in place
// when p is q) and nothing is gathered; with more processes the vector is
// replicated and the result the same.
TEST_F(Iter, IluSweepsInPlaceOnOneProcess) {
  const int n = 30;
  // 30 is not a multiple of 4: dominant fills seven block rows, and the last two rows are left
  // with a diagonal of 2 * 0 + 1 = 1 and nothing else.
  Matrix<double> M = dominant<double>(n, 71);
  KOV_array_t A = declare(M, kCSR), x = line(std::vector<double>(n));
  void *record = nullptr;
  ASSERT_EQ(KOV_i_pc_setup(sparse(A), desc(x), KOV_ilu, &record), 0);
  ASSERT_EQ(KOV_i_get_pc(sparse(A), KOV_ilu, record), 0);
  const std::vector<double> pv = random_vector<double>(n, 73);
  KOV_array_t p = line(pv), q = line(std::vector<double>(n));
  // The result in a separate vector comes first, because the call in place below overwrites p.
  ASSERT_EQ(KOV_i_ilu_solve(record, desc(p), desc(q)), 0);
  // Read between the two solves, so that the differences count the messages of the solve in place
  // and nothing else.
  const long gathers = kovtest::mpi_counts.gathers, sends = kovtest::mpi_counts.sends;
  ASSERT_EQ(KOV_i_ilu_solve(record, desc(p), desc(p)), 0);
  if (world_size() == 1) {
    EXPECT_EQ(kovtest::mpi_counts.gathers, gathers);
    EXPECT_EQ(kovtest::mpi_counts.sends, sends);
  }
  // whole replicates the vectors and may add to the counters itself, so it is called after they
  // have been compared. Both solves do the same arithmetic, hence the exact comparison.
  EXPECT_EQ(whole<double>(p), whole<double>(q));
  // M q = p: (D + L) D^-1 (D + U) q with the pivots of the formula.
  std::vector<double> piv(n);
  for (int j = 0; j < n; ++j) {
    double v = M.dense[static_cast<size_t>(j) * n + j];
    for (int i = 0; i < j; ++i) v -= M.dense[static_cast<size_t>(i) * n + j] * M.dense[static_cast<size_t>(j) * n + i] / piv[i];
    piv[j] = v;
  }
  const std::vector<double> qv = whole<double>(q);
  std::vector<double> u(n), w(n), back(n);
  // The upper factor and the division by D fit in one loop, since w[i] needs u[i] alone. The lower
  // factor follows in a loop of its own and reads the finished w[j] for j < i.
  for (int i = 0; i < n; ++i) {
    u[i] = piv[i] * qv[i];
    for (int j = i + 1; j < n; ++j) u[i] += M.dense[static_cast<size_t>(j) * n + i] * qv[j];
    w[i] = u[i] / piv[i];
  }
  for (int i = 0; i < n; ++i) {
    back[i] = piv[i] * w[i];
    for (int j = 0; j < i; ++j) back[i] += M.dense[static_cast<size_t>(j) * n + i] * w[j];
    // Compared with the kept copy pv, because p now holds the solution and no longer the
    // right-hand side.
    EXPECT_NEAR(back[i], pv[i], 1e-12) << i;
  }
  KOV_i_pc_dealloc(KOV_ilu, record);
  for (KOV_array_t *a : {&x, &p, &q}) KOV_free(a);
  KOV_free_sparse(&A);
}

// Block Jacobi's M^-1 p against dgetrf/dgetrs per diagonal block.
TEST_F(Iter, BlockJacobiSolvesEachDiagonalBlock) {
  const int n = 40;
  Matrix<double> M = dominant<double>(n, 7);
  KOV_array_t A = declare(M, kVBR), x = line(std::vector<double>(n));
  const std::vector<double> pv = random_vector<double>(n, 9);
  void *record = nullptr;
  ASSERT_EQ(KOV_i_pc_setup(sparse(A), desc(x), KOV_bjacobi, &record), 0);
  ASSERT_EQ(KOV_i_get_pc(sparse(A), KOV_bjacobi, record), 0);
  KOV_array_t p = line(pv), q = line(std::vector<double>(n));
  ASSERT_EQ(KOV_i_pcvec(KOV_bjacobi, record, desc(p), desc(q)), 0);
  const std::vector<double> got = whole<double>(q);
  std::vector<double> ref = pv;
  // The ten diagonal blocks are independent of each other, so each is factored alone and
  // overwrites its own four elements of ref, which starts as a copy of p. getrf destroys blk, so
  // it is filled again for each block.
  for (int I = 0; I < n / 4; ++I) {
    std::vector<double> blk(16);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) blk[j * 4 + i] = M.dense[static_cast<size_t>(I * 4 + j) * n + I * 4 + i];
    int four = 4, one = 1, info = 0, ipiv[4];
    kov::la::getrf(&four, &four, blk.data(), &four, ipiv, &info);
    kov::la::getrs("N", &four, &one, blk.data(), &four, ipiv, ref.data() + I * 4, &four, &info);
  }
  // The bound is relative with a small absolute part, so that an element close to zero is not
  // required to match to its last digits.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], ref[i], 1e-14 * std::abs(ref[i]) + 1e-15) << i;
  KOV_i_pc_dealloc(KOV_bjacobi, record);
  for (KOV_array_t *a : {&x, &p, &q}) KOV_free(a);
  KOV_free_sparse(&A);
}

// ------------------------------------------------------------- Richardson

// LAPACK's solution of M x = b, computed once per type on process 0 and
// sent to the others.
template <class T>
const std::vector<T> &lapack_solution(const Matrix<T> &M, const std::vector<T> &b) {
  // There is one vector per element type, filled by the first call; later calls return it without
  // looking at M or b. Callers must therefore pass the same system each time, which
  // richardson_case does with its constant order and seeds.
  static std::vector<T> ref;
  if (!ref.empty()) return ref;
  const int n = M.n;
  ref = b;
  if (world_rank() == 0) {
    // getrf overwrites the matrix with its factors, so it works on a copy and M.dense stays
    // usable.
    std::vector<T> dense = M.dense;
    std::vector<int> ipiv(n);
    int one = 1, info = 0, nn = n;
    kov::la::getrf(&nn, &nn, dense.data(), &nn, ipiv.data(), &info);
    kov::la::getrs("n", &nn, &one, dense.data(), &nn, ipiv.data(), ref.data(), &nn, &info);
  }
  // The broadcast is collective. ref is empty or filled on all processes alike, so they all reach
  // this call or all return early.
  MPI_Bcast(ref.data(), static_cast<int>(n * sizeof(T)), MPI_BYTE, 0, MPI_COMM_WORLD);
  return ref;
}

// Solves the same seeded system of order 1000 in one storage form with one preconditioner, from x
// = 0. The residual is recomputed serially from M rather than taken from the solver, so a wrong
// product inside the solve cannot hide itself. The looser bounds for float and single complex
// follow from their precision.
template <class T>
void richardson_case(int form, int pc) {
  const int n = 1000;
  using R = kov::real_t<T>;
  const bool single = sizeof(R) == 4;
  Matrix<T> M = dominant<T>(n, 21);
  const std::vector<T> bv = random_vector<T>(n, 23);
  KOV_array_t A = declare(M, form), b = line(bv), x = line(std::vector<T>(n));
  Reals<T> rp{static_cast<R>(single ? 1e-6 : 1e-14), 0};
  Solve r = solve<T>(A, b, x, {KOV_richardson, pc, 0, 0, 0, 0}, rp);
  EXPECT_EQ(r.code, 0) << form << " " << pc;
  const std::vector<T> xv = whole<T>(x);
  EXPECT_LT(relative_residual(M, xv, bv), single ? 1e-4 : 1e-8) << form << " " << pc;
  EXPECT_GT(r.iparm[5], 1);
  // A relative distance of 1e-12 is finer than single precision can hold, so the comparison is
  // made for the double types.
  if (!single) {
    // Against LAPACK's solution: every process count agrees with it.
    const std::vector<T> &ref = lapack_solution(M, bv);
    std::vector<T> diff(n);
    for (int i = 0; i < n; ++i) {
      const C<T> e = C<T>(*kov::as_math(&xv[i])) - C<T>(*kov::as_math(&ref[i]));
      std::memcpy(&diff[i], &e, sizeof(T));
    }
    EXPECT_LT(norm(diff) / norm(ref), 1e-12) << form << " " << pc;
  }
  KOV_free(&b);
  KOV_free(&x);
  KOV_free_sparse(&A);
}

TEST_F(Iter, RichardsonSolvesEveryFormAndType) {
  // The pairing follows what each form accepts: point Jacobi for the three entry-wise forms and
  // block Jacobi for VBR. With the single ILU run this makes 17 solves, and those in double
  // precision reuse one LAPACK solution per type.
  for (int form : {kCSR, kCOO, kCSC}) {
    richardson_case<float>(form, KOV_jacobi);
    richardson_case<double>(form, KOV_jacobi);
    richardson_case<KOV_cmpx8>(form, KOV_jacobi);
    richardson_case<KOV_cmpx16>(form, KOV_jacobi);
  }
  richardson_case<float>(kVBR, KOV_bjacobi);
  richardson_case<double>(kVBR, KOV_bjacobi);
  richardson_case<KOV_cmpx8>(kVBR, KOV_bjacobi);
  richardson_case<KOV_cmpx16>(kVBR, KOV_bjacobi);
  richardson_case<double>(kCSR, KOV_ilu);
}

TEST_F(Iter, RichardsonExits) {
  KOV_set_safety(0);
  const int n = 64;
  Matrix<double> M = dominant<double>(n, 31);
  const std::vector<double> x0 = random_vector<double>(n, 33);
  std::vector<double> bv = times(M, x0);
  // The other rows of b come from the same product that is subtracted below, so they cancel
  // exactly, and r0 is about 1e-3 in element 5 and zero elsewhere.
  bv[5] += 1e-3;  // so that ||b - A x0|| is small but not zero
  std::vector<double> r0 = bv;
  {
    std::vector<double> ax = times(M, x0);
    for (int i = 0; i < n; ++i) r0[i] -= ax[i];
  }
  KOV_array_t A = declare(M, kCSR), b = line(bv);
  struct Case {
    std::vector<int> ip;
    double tol, scale;
    bool from_x0;
    int code, iterations;
    double final_norm;  // < 0: not checked
  };
  // First, tolerance 1 accepts the start of norm 1e-3 in the first pass. Second, one allowed pass
  // ends with 109 and reports the norm of b, which is the residual before that pass's update.
  // Third, scale 3 diverges: D^-1 A has ones on its diagonal, so the eigenvalues of I - 3 D^-1 A
  // average -2, the residual grows about twofold per pass, and 10^4 is passed after roughly 14.
  // Last, GMRES is reached through the same entry and has its code checked.
  const Case cases[] = {
      {{KOV_richardson, KOV_jacobi, 0, 0, 1, 0}, 1.0, 0, true, 0, 1, norm(r0)},
      {{KOV_richardson, KOV_jacobi, 0, 0, 0, 1}, 0, 0, false, 109, 1, norm(bv)},
      {{KOV_richardson, KOV_jacobi, 0, 0, 0, 0}, 0, 3.0, false, 108, -1, -1},
      {{KOV_gmres, KOV_none, 0, 0, 0, 0}, 0, 0, false, 0, -1, -1},
  };
  for (const Case &c : cases) {
    KOV_array_t x = line(c.from_x0 ? x0 : std::vector<double>(n));
    // rp goes in as tolerance and scale and comes back with the final norm in its first element,
    // so it is built anew for each case.
    Reals<double> rp{c.tol, c.scale};
    Solve r = solve<double>(A, b, x, c.ip, rp);
    EXPECT_EQ(r.code, c.code) << c.ip[0];
    if (c.iterations >= 0) { EXPECT_EQ(r.iparm[5], c.iterations); }
    if (c.final_norm >= 0) { EXPECT_NEAR(rp[0], c.final_norm, 1e-12 * c.final_norm); }
    if (c.code == 108) {
      // Divergence: the norm reached 10^4 times ||r0|| = ||b||.
      EXPECT_GE(rp[0], 1e4 * norm(bv));
      // The limit on passes defaults to 10000, so a count below 40 shows that the divergence test
      // ended the loop.
      EXPECT_LT(r.iparm[5], 40);
    }
    // Convergence at the start must leave x untouched, hence the exact comparison.
    if (c.from_x0) { EXPECT_EQ(whole<double>(x), x0); }
    KOV_free(&x);
  }
  KOV_free(&b);
  KOV_free_sparse(&A);
}

// A complex problem scales by (omega, 0): one update from 0 is omega b / d.
TEST_F(Iter, ComplexScaleIsReal) {
  const int n = 6;
  std::vector<KOV_cmpx16> d(n * n, KOV_cmpx16{0, 0}), bv(n);
  for (int i = 0; i < n; ++i) {
    d[i * n + i] = KOV_cmpx16{2.0, 0.0};
    bv[i] = KOV_cmpx16{1.0 + i, -2.0 * i};
  }
  Matrix<KOV_cmpx16> M = from_dense(n, d);
  KOV_array_t A = declare(M, kCSR), b = line(bv), x = line(std::vector<KOV_cmpx16>(n));
  // Scale 0.5 and diagonal 2 give the factor 0.25, and powers of two keep it exact: b_1 = 2 - 2i
  // becomes 0.5 - 0.5i. An imaginary part in the scale would mix the two components.
  Reals<KOV_cmpx16> rp{0, 0.5};
  Solve r = solve<KOV_cmpx16>(A, b, x, {KOV_richardson, KOV_jacobi, 0, 0, 0, 1}, rp);
  // One pass is allowed, so 109 is the expected end and x holds exactly one update.
  EXPECT_EQ(r.code, 109);
  const std::vector<KOV_cmpx16> xv = whole<KOV_cmpx16>(x);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(xv[i].real, 0.25 * bv[i].real);
    EXPECT_EQ(xv[i].imag, 0.25 * bv[i].imag);
  }
  KOV_free(&b);
  KOV_free(&x);
  KOV_free_sparse(&A);
}

// --------------------------------------------------------------- operands

TEST_F(Iter, OperandsInOtherLayoutsAndCscCopy) {
  const int n = 200;
  Matrix<double> M = dominant<double>(n, 41);
  const std::vector<double> bv = random_vector<double>(n, 43);
  for (int form : {kCSR, kCOO, kCSC}) {
    KOV_array_t A = declare(M, form), b = line(bv);
    // x is cyclic while b has the layout that line gives by default, so the solve has to bring its
    // operands together and still return x in the caller's layout.
    KOV_array_t x = line(std::vector<double>(n), {Layout::cyclic, 3, 1});
    const int block = desc(x)->block_sizes[0];
    // The caller's CSC record, to compare bit for bit afterwards.
    std::vector<unsigned char> before;
    if (form == kCSC) {
      // The record holds n + 1 column starts in index1, then nnz row indices in index2 and nnz
      // values. All three are copied as bytes, since a change in any of them would alter the
      // caller's matrix.
      const auto *w = static_cast<const Sparse_index_t *>(sparse(A)->data);
      before.insert(before.end(), reinterpret_cast<const unsigned char *>(w->index1),
                    reinterpret_cast<const unsigned char *>(w->index1 + n + 1));
      before.insert(before.end(), reinterpret_cast<const unsigned char *>(w->index2),
                    reinterpret_cast<const unsigned char *>(w->index2 + w->nnz));
      before.insert(before.end(), static_cast<const unsigned char *>(w->values),
                    static_cast<const unsigned char *>(w->values) + sizeof(double) * w->nnz);
    }
    Reals<double> rp{1e-12, 0};
    Solve r = solve<double>(A, b, x, {KOV_richardson, KOV_jacobi, 0, 0, 0, 0}, rp);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(desc(x)->block_sizes[0], block);
    EXPECT_LT(relative_residual(M, whole<double>(x), bv), 1e-11) << form;
    if (form == kCSC) {
      std::vector<unsigned char> after;
      const auto *w = static_cast<const Sparse_index_t *>(sparse(A)->data);
      after.insert(after.end(), reinterpret_cast<const unsigned char *>(w->index1),
                   reinterpret_cast<const unsigned char *>(w->index1 + n + 1));
      after.insert(after.end(), reinterpret_cast<const unsigned char *>(w->index2),
                   reinterpret_cast<const unsigned char *>(w->index2 + w->nnz));
      after.insert(after.end(), static_cast<const unsigned char *>(w->values),
                   static_cast<const unsigned char *>(w->values) + sizeof(double) * w->nnz);
      // Comparing bytes rather than numbers also notices a value that was changed and then
      // restored with a rounding error.
      EXPECT_EQ(before, after);
    }
    KOV_free(&b);
    KOV_free(&x);
    KOV_free_sparse(&A);
  }
}

// The single-node products give the message path's vectors bit for bit,
// and the Richardson iterates through them are the message path's; a
// vector in several blocks per process is refused by the path's test.
TEST_F(Iter, SingleNodeProductsMatchTheMessagePath) {
  if (KOV_sys_on_single_smp() != 1) GTEST_SKIP() << "not one node";
  const int n = 120;
  Matrix<double> M = dominant<double>(n, 51);
  const std::vector<double> pv = random_vector<double>(n, 53);
  for (int form : {kCSR, kVBR}) {
    KOV_array_t A = declare(M, form);
    KOV_array_t b = nullptr;
    if (form == kCSR) {
      KOV_array_t l = line(pv);
      // The right-hand side must be split like the rows of A for the single-node path to apply.
      // The call may hand back l itself as b, in which case l is cleared so that the array is not
      // freed twice.
      KOV_i_make_y_aligned_to_Acsr(sparse(A), desc(l), &b);
      if (b == l) l = nullptr;
      if (l) KOV_free(&l);
    } else {
      // Blocks of the first process's rows: the block rows' split.
      const auto *v = static_cast<const spdescVBR *>(sparse(A)->data);
      // The block size is the number of rows on the first process, and at least 1 so that the
      // array can be made when that process holds no rows.
      b = movers::make_array(sparse(A)->pg, {n}, KOV_TYPE_REAL8, {std::max(1, v->row_offsets[1])});
      movers::for_each_local(desc(b), [&](const long *g, unsigned char *p) { std::memcpy(p, &pv[g[0]], 8); });
    }
    KOV_array_t cyc = line(pv, {Layout::cyclic, 2, 0});
    // With one process a cyclic vector is a single local piece anyway, so the refusal is expected
    // for two or more.
    if (world_size() > 1) { EXPECT_EQ(KOV_i_iter_smp_applies(sparse(A), desc(b), desc(cyc)), 0); }
    ASSERT_EQ(KOV_i_iter_smp_applies(sparse(A), desc(b), desc(b)), 1) << form;
    for (int pc : {KOV_none, form == kCSR ? KOV_jacobi : KOV_bjacobi}) {
      // Each path appends its product and then its solution, so runs[0] and runs[1] belong to the
      // message path and runs[2] and runs[3] to the single-node one. codes holds the return code
      // and the pass count in the same order.
      std::vector<std::vector<double>> runs;
      std::vector<int> codes;
      for (int smp : {0, 1}) {
        KOV_array_t x = nullptr;
        // The duplicate gives x the distribution of b; its elements are then cleared so that both
        // paths start from x = 0.
        KOV_i_duplicate_array(desc(b), &x);
        VRENK_i_zero_elements(desc(x));
        // A tolerance of 1e-30 is out of reach within seven passes, so both paths iterate up to
        // the limit and rounding differences would have time to show.
        std::vector<int> ip{KOV_richardson, pc, 0, 0, 0, 7};
        std::vector<double> rp{1e-30, 0.8};
        // The stages are called one by one instead of through the public solve, so that the path
        // can be chosen by hand in the state between setup and iteration. The check must run
        // first, as it replaces the zeros in ip by the defaults that setup reads.
        ASSERT_EQ(KOV_i_iter_solve_check_args(sparse(A), desc(b), desc(x), ip.data(), rp.data()), 0);
        iter_state_s *s = nullptr;
        ASSERT_EQ(KOV_i_iter_solve_setup(sparse(A), desc(x), ip.data(), rp.data(), &s), 0);
        // The single-node path needs a vector in mapped memory that is one whole segment, and the
        // flag is set after both are confirmed.
        if (smp) {
          ASSERT_EQ(KOV_i_duplicate_vector(desc(x), &s->smp_vector, KOV_USE_MMAP), 0);
          ASSERT_EQ(KOV_i_iter_segment_whole(desc(s->smp_vector)), 1);
          s->smp = 1;
        }
        if (pc != KOV_none) { ASSERT_EQ(KOV_i_get_pc(sparse(A), pc, s->pc_data), 0); }
        // One product each way, then the solve.
        KOV_array_t q = nullptr;
        KOV_i_duplicate_array(desc(b), &q);
        if (smp)
          KOV_i_smp_pcspmv(s, sparse(A), desc(b), desc(q));
        else
          KOV_i_pcspmv(pc, s->pc_data, sparse(A), desc(b), desc(q));
        runs.push_back(whole<double>(q));
        codes.push_back(KOV_i_rich(sparse(A), desc(b), s));
        codes.push_back(s->iterations);
        runs.push_back(whole<double>(x));
        KOV_free(&q);
        KOV_i_iter_state_free(s);
        KOV_free(&x);
      }
      // Exact equality is intended: the two paths must add the same terms in the same order, not
      // merely agree to rounding.
      EXPECT_EQ(runs[0], runs[2]) << form << " pc " << pc;
      EXPECT_EQ(runs[1], runs[3]) << form << " pc " << pc;
      EXPECT_EQ(codes[0], codes[2]);
      EXPECT_EQ(codes[1], codes[3]);
      EXPECT_GT(codes[1], 1);
    }
    KOV_free(&cyc);
    KOV_free(&b);
    KOV_free_sparse(&A);
  }
}

// ---------------------------------------------------------- bad matrices

TEST_F(Iter, BadDiagonalsAreRefusedEverywhere) {
  KOV_set_safety(0);
  const int n = 24;
  Matrix<double> good = dominant<double>(n, 61);
  // A zero stored on the last row's diagonal; the last row's diagonal not
  // stored at all.
  Matrix<double> zero = good, missing = good;
  // The value is changed in place because from_dense leaves zeros out; this keeps the entry stored
  // with the value 0, while the matrix rebuilt below has no entry there.
  for (int k = zero.ptr[n - 1]; k < zero.ptr[n]; ++k)
    if (zero.cols[k] == n - 1) zero.vals[k] = 0;
  {
    std::vector<double> d = good.dense;
    d[static_cast<size_t>(n - 1) * n + n - 1] = 0;
    missing = from_dense(n, d);
  }
  struct Case {
    const Matrix<double> *M;
    int form, pc, code;
  };
  // The code depends on the preconditioner and not on how the diagonal is bad: 283 for Jacobi and
  // 282 for ILU, whether the zero is stored or absent.
  const Case cases[] = {{&zero, kCSR, KOV_jacobi, 283},   {&zero, kCOO, KOV_ilu, 282},
                        {&zero, kCSR, KOV_ilu, 282},      {&missing, kCSR, KOV_jacobi, 283},
                        {&missing, kCOO, KOV_ilu, 282},   {&missing, kCSC, KOV_jacobi, 283}};
  const std::vector<double> bv = random_vector<double>(n, 63);
  for (const Case &c : cases) {
    KOV_array_t A = declare(*c.M, c.form), b = line(bv), x = line(std::vector<double>(n, 1.0));
    // The tolerance starts at 0.5 so that the 0.0 expected afterwards shows that the refusal wrote
    // the norm.
    Reals<double> rp{0.5, 0};
    Solve r = solve<double>(A, b, x, {KOV_richardson, c.pc, 0, 0, 0, 0}, rp);
    // The bad row is the last one, which a single process may hold, so the test asks that all
    // processes return the same code.
    EXPECT_TRUE(everywhere(r.code == c.code)) << r.code;
    EXPECT_EQ(r.iparm[5], 0);
    EXPECT_EQ(rp[0], 0.0);
    KOV_free(&b);
    KOV_free(&x);
    KOV_free_sparse(&A);
  }
}

// Block rows of one row or column each, then two block rows at the end:
// rows {1 x k, 2, 2} against columns {1 x k, 3, 1} make the last diagonal
// blocks 2 x 3 and 2 x 1 (53); equal partitions with a zero last block make
// it singular (106), and a last block row without its diagonal block also
// answers 106. The bad blocks lie on the last process alone.
TEST_F(Iter, BadDiagonalBlocksAreRefusedEverywhere) {
  KOV_set_safety(0);
  const int k = 14, n = k + 4;
  struct Case {
    std::vector<int> rows, cols;
    bool zero_last, drop_last;
    int code;
  };
  // Both partitions must add up to n = 18. The row starts end in 14, 16, 18 and the column starts
  // of the bad case in 14, 17, 18, so the two part company in the last two blocks.
  std::vector<int> ones(k, 1), r1 = ones, c1 = ones, eq = ones;
  r1.insert(r1.end(), {2, 2});
  c1.insert(c1.end(), {3, 1});
  eq.insert(eq.end(), {2, 2});
  const Case cases[] = {{r1, c1, false, false, 53}, {eq, eq, true, false, 106}, {eq, eq, false, true, 106},
                        {eq, eq, false, false, 0}};
  for (const Case &c : cases) {
    const int mb = static_cast<int>(c.rows.size());
    // rp and cp hold the first row and column of each block row and block column, bp the start of
    // each block row in bi, bi the block columns, and ix the start of each block in val. Each
    // begins with 0 except bi.
    std::vector<int32_t> rp{0}, cp{0}, bp{0}, bi, ix{0};
    for (int v : c.rows) rp.push_back(rp.back() + v);
    for (int v : c.cols) cp.push_back(cp.back() + v);
    std::vector<double> val;
    for (int I = 0; I < mb; ++I) {
      // Diagonal block (unless dropped), and for the last block row a
      // block in column 0 so that the row is not empty.
      std::vector<int> bcols;
      // Column 0 is pushed before the diagonal so that the block columns stay ascending.
      if (I == mb - 1) bcols.push_back(0);
      if (!(c.drop_last && I == mb - 1)) bcols.push_back(I);
      for (int J : bcols) {
        const int R = c.rows[I], Cc = c.cols[J];
        for (int e = 0; e < R * Cc; ++e) {
          // In a block of R rows the diagonal entries lie R + 1 apart: for 2 x 2, e = 0 and 3 get
          // 4.0 and e = 1 and 2 get 0.5, which keeps the good blocks invertible.
          const bool diag_entry = J == I && e % (R + 1) == 0;
          val.push_back(J == I && c.zero_last && I == mb - 1 ? 0.0 : (diag_entry ? 4.0 : 0.5));
        }
        bi.push_back(J);
        // Each block appends its end, which is the next one's start. With the equal partitions the
        // last entries are 14, 18, 20, 24: a 2 x 2 block, the 2 x 1 block in column 0 and the
        // final 2 x 2 block.
        ix.push_back(static_cast<int32_t>(val.size()));
      }
      bp.push_back(static_cast<int32_t>(bi.size()));
    }
    sparse_vbr_record rec{mb, mb, static_cast<int>(bi.size()), static_cast<int>(val.size()), rp.data(),
                          cp.data(), bp.data(), bi.data(), ix.data(), val.data()};
    KOV_array_t A = nullptr;
    KOV_pgrid_t grid = movers::make_grid({world_size()});
    ASSERT_EQ(KOV_i_declare_rep_vbr(&A, KOV_TYPE_REAL8, static_cast<VRENK_procgrid_desc_p>(grid), n, n, &rec), 0);
    KOV_array_t b = line(std::vector<double>(n, 1.0)), x = line(std::vector<double>(n));
    Reals<double> rp2{0.5, 0};
    Solve r = solve<double>(A, b, x, {KOV_richardson, KOV_bjacobi, 0, 0, 0, 3}, rp2);
    // The last case is the control with sound blocks. Three passes may converge, run out (109) or
    // diverge (108), and any of these shows that the preconditioner was accepted.
    if (c.code)
      EXPECT_TRUE(everywhere(r.code == c.code)) << r.code << " for " << c.code;
    else
      EXPECT_TRUE(everywhere(r.code == 0 || r.code == 109 || r.code == 108)) << r.code;
    if (c.code) {
      EXPECT_EQ(r.iparm[5], 0);
      EXPECT_EQ(rp2[0], 0.0);
    }
    KOV_free(&b);
    KOV_free(&x);
    KOV_free_sparse(&A);
  }
}

}  // namespace
