// The dense path's reduced KKT matrix, assembled for an iterate written by
// the test, against the matrix formed from its definition on gathered data:
//   [[T G (Q + A_in' W^-1 Y_in A_in) + T Z + G S, -T G A_eq'], [A_eq, 0]],
// and the iterate's vectors replicated on every process against the data
// written. Odd extents, with and without Q, equalities and inequalities;
// two iterates on the arrays of one call, the factorised array spoilt
// before each, so that what the first assembly left cannot pass for the
// second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qp_dense.h"
#include "qp_support.h"

namespace {

using namespace kov::qp;
using qpt::draw;

class QpDenseKkt : public movers::Session {};

// v := whole (every process holds the same whole data); nothing for an
// empty v.
void fill(const Vec &v, const std::vector<double> &whole) {
  if (!v) return;
  movers::for_each_local(v.desc(), [&](const long *g, unsigned char *p) {
    std::memcpy(p, &whole[g[0]], sizeof(double));
  });
}

struct Case {
  int n, m_e, m_in;
  bool with_q;
};

TEST_F(QpDenseKkt, AssembledMatrixMatchesItsDefinition) {
  const Case cases[] = {{37, 5, 11, true}, {37, 0, 11, true}, {23, 4, 0, true},
                        {29, 3, 9, false}, {40, 7, 0, false}, {1, 0, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "n=" << c.n << " m_e=" << c.m_e << " m_in=" << c.m_in << " Q=" << c.with_q);
    const int n = c.n, m_e = c.m_e, m_in = c.m_in, order = n + m_e;
    std::mt19937 gen(static_cast<unsigned>(17 * n + 5 * m_e + m_in));
    const std::vector<double> Q = c.with_q ? draw(n * n, gen, -1, 1) : std::vector<double>{};
    const std::vector<double> A_eq = draw(m_e * n, gen, -1, 1), A_in = draw(m_in * n, gen, -1, 1);
    Problem p;
    p.n = n;
    p.m_e = m_e;
    p.m_in = m_in;
    p.Q = qpt::matrix_of(Q, n, n, qpt::DENSE, KOV_TYPE_REAL8);
    p.A_eq = qpt::matrix_of(A_eq, m_e, n, qpt::DENSE, KOV_TYPE_REAL8);
    p.A_in = qpt::matrix_of(A_in, m_in, n, qpt::DENSE, KOV_TYPE_REAL8);
    {
      dense::Kkt k;
      ASSERT_EQ(dense::create_lp_array2(p, &k), 0);
      dense::Replicas whole;
      Iterate it = make_iterate(p);
      for (int round = 0; round < 2; ++round) {
        // z, s, g, t, y_in and w, the iterate's vectors and their replicas.
        const Vec *vectors[6] = {&it.z, &it.s, &it.g, &it.t, &it.y_in, &it.w};
        const std::vector<double> *replicas[6] = {&whole.z, &whole.s,    &whole.g,
                                                  &whole.t, &whole.y_in, &whole.w};
        std::vector<double> data[6];
        for (int v = 0; v < 6; ++v) {
          data[v] = draw(v < 4 ? n : m_in, gen, 0.5, 2);
          fill(*vectors[v], data[v]);
        }
        const std::vector<double> &z = data[0], &s = data[1], &g = data[2], &t = data[3],
                                  &y = data[4], &w = data[5];
        double *f = k.F.data();
        for (long e = 0; e < k.F.local(); ++e) f[e] = std::numeric_limits<double>::quiet_NaN();

        ASSERT_EQ(whole.refresh(it), 0);
        for (int v = 0; v < 6; ++v) EXPECT_EQ(*replicas[v], data[v]) << "vector " << v;
        ASSERT_EQ(dense::compute_m00(p, whole, k), 0);
        ASSERT_EQ(dense::fill_fixed_part(p, &k), 0);
        ASSERT_EQ(dense::compute_m01(p, whole, k), 0);
        ASSERT_EQ(dense::assemble_m(k), 0);

        std::vector<double> want(static_cast<std::size_t>(order) * order, 0.0);
        auto at = [&](int i, int j) -> double & {
          return want[i + static_cast<std::size_t>(j) * order];
        };
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            double h = c.with_q ? Q[i + static_cast<std::size_t>(j) * n] : 0.0;
            for (int r = 0; r < m_in; ++r)
              h += A_in[r + static_cast<std::size_t>(i) * m_in] * (y[r] / w[r]) *
                   A_in[r + static_cast<std::size_t>(j) * m_in];
            at(i, j) = t[i] * g[i] * h + (i == j ? t[i] * z[i] + g[i] * s[i] : 0.0);
          }
        for (int r = 0; r < m_e; ++r)
          for (int i = 0; i < n; ++i) {
            const double a = A_eq[r + static_cast<std::size_t>(i) * m_e];
            at(i, n + r) = -t[i] * g[i] * a;
            at(n + r, i) = a;
          }
        const std::vector<double> got = spt::whole_of(k.F.get());
        ASSERT_EQ(got.size(), want.size());
        double worst = 0;
        for (std::size_t e = 0; e < want.size(); ++e)
          worst = std::isnan(got[e]) ? INFINITY : std::max(worst, std::fabs(got[e] - want[e]));
        EXPECT_LE(worst, 1e-12 * (1 + m_in)) << "round " << round;
      }
    }
    for (KOV_array_t a : {p.Q, p.A_eq, p.A_in}) qpt::release(a, qpt::DENSE);
    p.Q = p.A_eq = p.A_in = nullptr;
  }
}

}  // namespace
