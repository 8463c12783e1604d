// The sparse path of the quadratic programming solver, step by step, on a
// small problem written here with a random iterate: the residuals against
// their direct dense computation, the assembled augmented matrix against
// the dense KKT matrix built from its definition (with the messages of
// the assembly counted by tag), and the Newton direction against LAPACK's
// dgesv_ on that dense matrix and against the Newton equations themselves.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mpi_counters.h"
#include "qp_sp_path.h"
#include "spsolve_support.h"
#include "vrenk_sparse.h"

extern "C" void dgesv_(const int *, const int *, double *, const int *, int *, double *, const int *, int *);

namespace {

using namespace spt;
using kov::qp::SpCentring;
using kov::qp::SpDirection;
using kov::qp::SpKkt;
using kov::qp::SpResiduals;

class QpSparsePath : public movers::Session {};

// A dense m x n matrix, row major, and its stored entries.
struct Dense {
  int m = 0, n = 0;
  std::vector<double> a;
  System entries;
  double at(int r, int c) const { return a[static_cast<std::size_t>(r) * n + c]; }
};

std::vector<double> random_vector(int n, std::mt19937 &gen, double lo, double hi) {
  std::uniform_real_distribution<double> val(lo, hi);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double &x : v) x = val(gen);
  return v;
}

// A random sparse m x n matrix with about half its positions stored; with
// square set, the diagonal positions of the listed rows stored (diagonal
// rows twice, so that a position holds two entries).
Dense random_matrix(int m, int n, std::mt19937 &gen, const std::vector<int> &diagonal = {},
                    const std::vector<int> &twice = {}) {
  Dense d;
  d.m = m;
  d.n = n;
  d.a.assign(static_cast<std::size_t>(m) * n, 0.0);
  d.entries.n = n;
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  auto add = [&](int r, int c, double v) {
    d.entries.rows.push_back(r);
    d.entries.cols.push_back(c);
    d.entries.values.push_back(v);
    d.a[static_cast<std::size_t>(r) * n + c] += v;
  };
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c) {
      const bool diag = r == c && std::find(diagonal.begin(), diagonal.end(), r) != diagonal.end();
      if (diag) {
        add(r, c, 2.0 + val(gen));
        if (std::find(twice.begin(), twice.end(), r) != twice.end()) add(r, c, 0.5);
      } else if (r != c || m != n) {
        if (val(gen) > 0.0) add(r, c, val(gen));
      }
    }
  return d;
}

// Row 1 of A made a copy of row 0 (an augmented matrix holding A is then
// singular).
void twin_first_rows(Dense *A) {
  System kept;
  kept.n = A->n;
  for (int k = 0; k < A->entries.nnz(); ++k) {
    const int r = A->entries.rows[k];
    if (r == 1) continue;
    for (int copy = 0; copy < (r == 0 ? 2 : 1); ++copy) {
      kept.rows.push_back(r + copy);
      kept.cols.push_back(A->entries.cols[k]);
      kept.values.push_back(A->entries.values[k]);
    }
  }
  A->entries = kept;
  for (int c = 0; c < A->n; ++c) A->a[static_cast<std::size_t>(A->n) + c] = A->a[c];
}

// The problem, the iterate and their distributed images.
struct Fixture {
  int n, m_e, m_in, type;
  Dense Q, A_eq, A_in;
  bool has_q;
  std::vector<double> z, s, y_in, g, t, w, x, y_eq, u, l, b_eq, b_in, c;
  std::vector<KOV_array_t> arrays;
  KOV_array_t mq = nullptr, meq = nullptr, min = nullptr;
  kov::qp::SpMatrices A;
  kov::qp::SpIterate v;
  kov::qp::SpData d;
  kov::qp::SpSizes size;

  Fixture(int n_, int m_e_, int m_in_, bool q, int type_, unsigned seed, bool twin_rows = false)
      : n(n_), m_e(m_e_), m_in(m_in_), type(type_), has_q(q) {
    std::mt19937 gen(seed);
    // Q stores the diagonal of every other row only, that of row 0 twice.
    std::vector<int> diagonal;
    for (int i = 0; i < n; i += 2) diagonal.push_back(i);
    if (has_q) Q = random_matrix(n, n, gen, diagonal, {0});
    if (m_e) A_eq = random_matrix(m_e, n, gen);
    if (twin_rows && m_e >= 2) twin_first_rows(&A_eq);
    if (m_in) A_in = random_matrix(m_in, n, gen);
    z = random_vector(n, gen, 0.5, 2.0);
    s = random_vector(n, gen, 0.5, 2.0);
    g = random_vector(n, gen, 0.5, 2.0);
    t = random_vector(n, gen, 0.5, 2.0);
    x = random_vector(n, gen, -1.0, 1.0);
    u = random_vector(n, gen, 1.0, 2.0);
    l = random_vector(n, gen, -2.0, -1.0);
    c = random_vector(n, gen, -1.0, 1.0);
    y_in = random_vector(m_in, gen, 0.5, 2.0);
    w = random_vector(m_in, gen, 0.5, 2.0);
    b_in = random_vector(m_in, gen, -1.0, 1.0);
    y_eq = random_vector(m_e, gen, -1.0, 1.0);
    b_eq = random_vector(m_e, gen, -1.0, 1.0);
    size = {n, m_in, m_e};
    if (has_q) A.Q = KOV_i_sparse_of(mq = matrix(Q.entries, KOV_SPARSE_COO, type, n));
    if (m_e) A.A_eq = KOV_i_sparse_of(meq = matrix(A_eq.entries, KOV_SPARSE_COO, type, m_e));
    if (m_in) A.A_in = KOV_i_sparse_of(min = matrix(A_in.entries, KOV_SPARSE_COO, type, m_in));
    v = {vec(z), vec(s), vec(y_in), vec(g), vec(t), vec(w), vec(x), vec(y_eq)};
    d = {vec(u), vec(l), vec(b_eq), vec(b_in), vec(c)};
  }
  ~Fixture() {
    for (KOV_array_t a : arrays) KOV_free(&a);
    for (KOV_array_t a : {mq, meq, min})
      if (a) KOV_free_sparse(&a);
  }
  // Another iterate of the same problem: new z, s, g, t, y_in and w.
  void redraw(unsigned seed) {
    std::mt19937 gen(seed);
    for (std::vector<double> *e : {&z, &s, &g, &t, &y_in, &w})
      *e = random_vector(static_cast<int>(e->size()), gen, 0.5, 2.0);
    v = {vec(z), vec(s), vec(y_in), vec(g), vec(t), vec(w), v.x, v.y_eq};
  }
  // Output vectors of the fixture's type, zeroed.
  SpResiduals residuals() {
    return {zeros(n), zeros(n), zeros(m_in), zeros(n), zeros(m_e)};
  }
  SpDirection direction() {
    return {zeros(n), zeros(m_e), zeros(m_in), zeros(n), zeros(n), zeros(m_in), zeros(n), zeros(n)};
  }
  VRENK_descriptor_p zeros(int len) { return vec(std::vector<double>(static_cast<std::size_t>(len), 0.0)); }
  VRENK_descriptor_p vec(const std::vector<double> &values) {
    if (values.empty()) return nullptr;
    KOV_array_t a = type == KOV_TYPE_REAL4
                        ? line_of(std::vector<float>(values.begin(), values.end()), type)
                        : line_of(values, type);
    arrays.push_back(a);
    return desc(a);
  }

  // y = A x and y = Aᵀ x.
  static std::vector<double> mul(const Dense &A, const std::vector<double> &x) {
    std::vector<double> y(static_cast<std::size_t>(A.m), 0.0);
    for (int r = 0; r < A.m; ++r)
      for (int k = 0; k < A.n; ++k) y[r] += A.at(r, k) * x[k];
    return y;
  }
  static std::vector<double> mul_t(const Dense &A, const std::vector<double> &x) {
    std::vector<double> y(static_cast<std::size_t>(A.n), 0.0);
    for (int r = 0; r < A.m; ++r)
      for (int k = 0; k < A.n; ++k) y[k] += A.at(r, k) * x[r];
    return y;
  }

  // The dense KKT matrix of order n + m_e + m_in, column major.
  std::vector<double> kkt() const {
    const int N = n + m_e + m_in;
    std::vector<double> K(static_cast<std::size_t>(N) * N, 0.0);
    auto at = [&](int r, int c2) -> double & { return K[r + static_cast<std::size_t>(c2) * N]; };
    for (int i = 0; i < n; ++i) {
      at(i, i) = t[i] * z[i] + g[i] * s[i];
      if (has_q)
        for (int k = 0; k < n; ++k) at(i, k) += g[i] * t[i] * Q.at(i, k);
    }
    for (int r = 0; r < m_e; ++r)
      for (int k = 0; k < n; ++k) {
        at(k, n + r) = -g[k] * t[k] * A_eq.at(r, k);
        at(n + r, k) = A_eq.at(r, k);
      }
    for (int r = 0; r < m_in; ++r) {
      for (int k = 0; k < n; ++k) {
        at(k, n + m_e + r) = -g[k] * t[k] * A_in.at(r, k);
        at(n + m_e + r, k) = y_in[r] * A_in.at(r, k);
      }
      at(n + m_e + r, n + m_e + r) = w[r];
    }
    return K;
  }
};

double tolerance(int type) { return type == KOV_TYPE_REAL4 ? 2e-5 : 1e-12; }

// Whether got matches want within tol relative to want's largest element.
bool near(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  if (got.size() != want.size()) return false;
  double scale = 1.0;
  for (double x : want) scale = std::max(scale, std::fabs(x));
  for (std::size_t k = 0; k < got.size(); ++k)
    if (!(std::fabs(got[k] - want[k]) <= tol * scale)) return false;
  return true;
}

std::vector<double> whole(const kov::qp::OwnedVector &o) { return o.a ? whole_of(o.a) : std::vector<double>{}; }
std::vector<double> whole(VRENK_descriptor_p d) { return d ? whole_of(d) : std::vector<double>{}; }

struct Case {
  const char *what;
  int n, m_e, m_in;
  bool q;
  int type;
};

const Case kCases[] = {
    {"everything", 9, 3, 4, true, KOV_TYPE_REAL8},
    {"no Q", 7, 2, 3, false, KOV_TYPE_REAL8},
    {"no inequalities", 8, 3, 0, true, KOV_TYPE_REAL8},
    {"no equalities", 6, 0, 5, true, KOV_TYPE_REAL8},
    {"float", 9, 3, 4, true, KOV_TYPE_REAL4},
};

TEST_F(QpSparsePath, ResidualsMatchTheirDefinitions) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    Fixture f(k.n, k.m_e, k.m_in, k.q, k.type, 11);
    const SpResiduals r = f.residuals();
    kov::qp::OwnedVector work;
    ASSERT_EQ(kov::qp::compute_sp_residual(f.A, f.v, f.d, f.size, r, &work), 0);
    std::vector<double> r_l(k.n), r_u(k.n), r_d(k.n), r_in, r_eq;
    const std::vector<double> qx = k.q ? Fixture::mul(f.Q, f.x) : std::vector<double>(k.n, 0.0);
    const std::vector<double> ai = k.m_in ? Fixture::mul_t(f.A_in, f.y_in) : std::vector<double>(k.n, 0.0);
    const std::vector<double> ae = k.m_e ? Fixture::mul_t(f.A_eq, f.y_eq) : std::vector<double>(k.n, 0.0);
    for (int i = 0; i < k.n; ++i) {
      r_l[i] = f.l[i] - f.x[i] + f.g[i];
      r_u[i] = f.t[i] + f.x[i] - f.u[i];
      r_d[i] = ai[i] + f.z[i] - f.s[i] - qx[i] + ae[i] - f.c[i];
    }
    if (k.m_in) {
      r_in = Fixture::mul(f.A_in, f.x);
      for (int j = 0; j < k.m_in; ++j) r_in[j] = f.b_in[j] - r_in[j] + f.w[j];
    }
    if (k.m_e) {
      r_eq = Fixture::mul(f.A_eq, f.x);
      for (int j = 0; j < k.m_e; ++j) r_eq[j] = f.b_eq[j] - r_eq[j];
    }
    const double tol = tolerance(k.type);
    EXPECT_TRUE(everywhere(near(whole(r.r_l), r_l, tol)));
    EXPECT_TRUE(everywhere(near(whole(r.r_u), r_u, tol)));
    EXPECT_TRUE(everywhere(near(whole(r.r_d), r_d, tol)));
    EXPECT_TRUE(everywhere(near(whole(r.r_in), r_in, tol)));
    EXPECT_TRUE(everywhere(near(whole(r.r_eq), r_eq, tol)));
  }
}

// The messages one process sends to process 0 with tag in one assembly:
// a count per given matrix, and one message per set of triples of each
// matrix it holds entries of.
long expected_sends(const Fixture &f, int tag) {
  if (world_rank() == 0) return 0;
  long sends = 0;
  auto local = [](Sparse_desc_p A) { return static_cast<const Sparse_format_t *>(A->data)->index->nnz; };
  const Sparse_desc_p matrices[3] = {f.A.A_in, f.A.A_eq, f.A.Q};
  for (int b = 0; b < 3; ++b) {
    if (!matrices[b]) continue;
    if (tag == 1001)
      ++sends;
    else if (local(matrices[b]) > 0)
      sends += b == 2 ? 1 : 2;
  }
  return sends;
}

TEST_F(QpSparsePath, AssembledMatrixIsTheKktMatrix) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    Fixture f(k.n, k.m_e, k.m_in, k.q, k.type, 23);
    SpKkt kkt;
    kkt.size = f.size;
    // Once per tag, each time at another iterate, so that the refilled
    // arrays of later assemblies are checked against their own values.
    for (int tag = 1001; tag <= 1004; ++tag) {
      if (tag > 1001) f.redraw(100 + tag);
      kovtest::watch_tag = tag;
      kovtest::watched = 0;
      ASSERT_EQ(kov::qp::assemble_sp_m(f.A, f.v, &kkt), 0);
      kovtest::watch_tag = -1;
      EXPECT_EQ(kovtest::watched, expected_sends(f, tag)) << "tag " << tag;
      // Entry count: the (y_in, y_in) block, two per entry of A_eq and
      // A_in, Q's positions (its entries less the second one at (0, 0)) and
      // the diagonal positions Q lacks.
      int lacking = k.q ? 0 : k.n;
      if (k.q)
        for (int i = 1; i < k.n; i += 2) ++lacking;
      const int count = k.m_in + 2 * f.A_eq.entries.nnz() + 2 * f.A_in.entries.nnz() + f.Q.entries.nnz() - (k.q ? 1 : 0) + lacking;
      EXPECT_EQ(kkt.nnz, count);
      const int N = k.n + k.m_e + k.m_in;
      EXPECT_EQ(kkt.order, N);
      bool ok = true;
      if (world_rank() == 0) {
        std::vector<double> K(static_cast<std::size_t>(N) * N, 0.0);
        for (int c = 0; c < N; ++c)
          for (int e = kkt.col_start[c]; e < kkt.col_start[c + 1]; ++e) {
            K[kkt.rows[e] + static_cast<std::size_t>(c) * N] += kkt.values[e];
            if (e > kkt.col_start[c]) ok = ok && kkt.rows[e] >= kkt.rows[e - 1];
          }
        ok = ok && kkt.col_start[N] == count && near(K, f.kkt(), tolerance(k.type));
      }
      EXPECT_TRUE(everywhere(ok));
    }
  }
}

// The direction against the Newton equations of the iterate.
bool satisfies_newton(const Fixture &f, const SpResiduals &r, const SpCentring &p, const SpDirection &dir,
                      double tol) {
  const std::vector<double> dx = whole(dir.dx), dg = whole(dir.dg), dt = whole(dir.dt), dz = whole(dir.dz),
                            ds = whole(dir.ds), dy_eq = whole(dir.dy_eq), dy_in = whole(dir.dy_in),
                            dw = whole(dir.dw);
  const std::vector<double> r_l = whole(r.r_l), r_u = whole(r.r_u), r_d = whole(r.r_d), r_in = whole(r.r_in),
                            r_eq = whole(r.r_eq), p_g = whole(p.p_g), p_t = whole(p.p_t), p_w = whole(p.p_w);
  std::vector<double> lhs, rhs;
  auto expect = [&](double a, double b) {
    lhs.push_back(a);
    rhs.push_back(b);
  };
  const std::vector<double> qdx = f.has_q ? Fixture::mul(f.Q, dx) : std::vector<double>(f.n, 0.0);
  const std::vector<double> aedy = f.m_e ? Fixture::mul_t(f.A_eq, dy_eq) : std::vector<double>(f.n, 0.0);
  const std::vector<double> aidy = f.m_in ? Fixture::mul_t(f.A_in, dy_in) : std::vector<double>(f.n, 0.0);
  for (int i = 0; i < f.n; ++i) {
    expect(dx[i] - dg[i], r_l[i]);
    expect(dx[i] + dt[i], -r_u[i]);
    expect(qdx[i] - aedy[i] - aidy[i] - dz[i] + ds[i], r_d[i]);
    expect(f.z[i] * dg[i] + f.g[i] * dz[i], p_g[i]);
    expect(f.s[i] * dt[i] + f.t[i] * ds[i], p_t[i]);
  }
  if (f.m_e) {
    const std::vector<double> aedx = Fixture::mul(f.A_eq, dx);
    for (int j = 0; j < f.m_e; ++j) expect(aedx[j], r_eq[j]);
  }
  if (f.m_in) {
    const std::vector<double> aidx = Fixture::mul(f.A_in, dx);
    for (int j = 0; j < f.m_in; ++j) {
      expect(aidx[j] - dw[j], r_in[j]);
      expect(f.y_in[j] * dw[j] + f.w[j] * dy_in[j], p_w[j]);
    }
  }
  return near(lhs, rhs, tol);
}

// dgesv_ on the dense KKT matrix with the right-hand side kkt holds.
std::vector<double> lapack_solution(const Fixture &f, const std::vector<double> &b) {
  std::vector<double> K = f.kkt(), x = b;
  const int N = f.n + f.m_e + f.m_in, one = 1;
  std::vector<int> pivots(static_cast<std::size_t>(N));
  int info = 0;
  dgesv_(&N, &one, K.data(), &N, pivots.data(), x.data(), &N, &info);
  EXPECT_EQ(info, 0);
  return x;
}

TEST_F(QpSparsePath, DirectionSolvesTheNewtonSystem) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    Fixture f(k.n, k.m_e, k.m_in, k.q, k.type, 37);
    SpKkt kkt;
    kkt.size = f.size;
    ASSERT_EQ(kov_i_bind_sparse_direct(0, &kkt.binding), 1);
    const SpResiduals r = f.residuals();
    const SpDirection dir = f.direction();
    kov::qp::OwnedVector work;
    SpCentring p;
    const double tol = k.type == KOV_TYPE_REAL4 ? 1e-3 : 1e-9;
    // The predictor (a new structure), the corrector with the kept
    // factors, then a new iterate refactorised on the kept structure.
    struct Step {
      double sigma;
      int factor, new_structure;
    };
    for (const Step st : {Step{0.0, 1, 1}, Step{0.49, 0, 0}, Step{0.0, 1, 0}}) {
      if (st.factor && !st.new_structure) {
        // Another iterate: z and t scaled by 1.5 in place.
        for (auto *vec : {f.v.z, f.v.t})
          movers::for_each_local(vec, [&](const long *, unsigned char *ptr) {
            if (k.type == KOV_TYPE_REAL4)
              *reinterpret_cast<float *>(ptr) *= 1.5f;
            else
              *reinterpret_cast<double *>(ptr) *= 1.5;
          });
        for (double &e : f.z) e *= 1.5;
        for (double &e : f.t) e *= 1.5;
      }
      ASSERT_EQ(kov::qp::compute_sp_residual(f.A, f.v, f.d, f.size, r, &work), 0);
      if (st.factor) {
        ASSERT_EQ(kov::qp::assemble_sp_m(f.A, f.v, &kkt), 0);
      }
      ASSERT_EQ(kov::qp::setup_rhs(r, f.v, 0.7, st.sigma, &p, &kkt), 0);
      const std::vector<double> b = whole_of(kkt.rhs.a);
      ASSERT_EQ(kov::qp::factor_sp_kkt(&kkt, st.factor, st.new_structure), 0);
      ASSERT_EQ(kov::qp::solve_sp_mb(kkt, f.A, r, p, f.v, dir), 0);
      const std::vector<double> want = lapack_solution(f, b);
      std::vector<double> got = whole(dir.dx), eq = whole(dir.dy_eq), in = whole(dir.dy_in);
      got.insert(got.end(), eq.begin(), eq.end());
      got.insert(got.end(), in.begin(), in.end());
      EXPECT_TRUE(everywhere(near(got, want, tol))) << "sigma " << st.sigma;
      EXPECT_TRUE(everywhere(satisfies_newton(f, r, p, dir, tol))) << "sigma " << st.sigma;
    }
    EXPECT_EQ(kov::qp::release_sp_kkt(&kkt), 0);
    EXPECT_EQ(kkt.setup, nullptr);
  }
}

TEST_F(QpSparsePath, SingularSystemFailsOnEveryProcess) {
  Fixture f(7, 3, 2, true, KOV_TYPE_REAL8, 41, true);
  SpKkt kkt;
  kkt.size = f.size;
  ASSERT_EQ(kov_i_bind_sparse_direct(0, &kkt.binding), 1);
  const SpResiduals r = f.residuals();
  kov::qp::OwnedVector work;
  SpCentring p;
  ASSERT_EQ(kov::qp::compute_sp_residual(f.A, f.v, f.d, f.size, r, &work), 0);
  ASSERT_EQ(kov::qp::assemble_sp_m(f.A, f.v, &kkt), 0);
  ASSERT_EQ(kov::qp::setup_rhs(r, f.v, 0.7, 0.0, &p, &kkt), 0);
  const int rc = kov::qp::factor_sp_kkt(&kkt, 1, 1);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(same_everywhere(rc));
  kov::qp::release_sp_kkt(&kkt);
}

}  // namespace
