// The vector kernels of the iterative solvers: the update table of axpby
// against its closed form, the local-length refusals, the global dots
// (bit-identical on every process), replication and distribution of
// block-cyclic vectors, duplication, and the gather-scatter plan.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "vec_support.h"
#include "vrenk_desc.h"
#include "vrenk_gather_scatter.h"
#include "vrenk_vec_kernels.h"
#include "vrenk_vecdot.h"

namespace {

using namespace vec;
using movers::make_array;
using movers::make_grid;
using movers::Session;
using movers::world_size;

class VecKernels : public Session {};

// These are base tolerances a few times the machine epsilon of the component type, not epsilon
// itself; callers multiply them to suit the work done, by 4 for one update and by 10 * n for a dot
// product.
template <class E>
double eps() {
  if constexpr (std::is_same_v<E, float> || std::is_same_v<E, std::complex<float>>)
    return 1e-6;
  else
    return 1e-15;
}

template <class E>
void axpby_table() {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  const int n = 23, s = p > 1 ? 1 : 0;
  KOV_array_t x = make_array(grid, {n}, Code<E>::value, {3}, {s});
  KOV_array_t y = make_array(grid, {n}, Code<E>::value, {3}, {s});
  KOV_array_t w = make_array(grid, {n}, Code<E>::value, {3}, {s});
  struct Scalars {
    E a, b;
  };
  std::vector<Scalars> scalars = {{E(0), E(0)}, {E(0), E(2)}, {E(3), E(0)},
                                  {E(1), E(2)}, {E(2), E(1)}, {E(2), E(3)}};
  // An imaginary a mixes real and imaginary parts, which the real-valued scalars above cannot
  // show.
  if constexpr (is_complex<E>) scalars.push_back({E(0, 1), E(2, 0)});
  enum Target { is_x, is_y, third };
  for (const Scalars &sc : scalars) {
    for (Target t : {is_x, is_y, third}) {
      SCOPED_TRACE(testing::Message() << "a " << sc.a << " b " << sc.b << " z " << t);
      // Every vector is refilled in each round because z may be x or y itself, so the previous
      // update may have overwritten an operand.
      fill_value<E>(x, 1);
      fill_value<E>(y, 2);
      fill_value<E>(w, 3);
      KOV_array_t z = t == is_x ? x : t == is_y ? y : w;
      E a = sc.a, b = sc.b;
      EXPECT_TRUE(everywhere(KOV_i_axpby(desc(z), &a, desc(x), &b, desc(y)) == 0));
      // The expected value comes from the formulas, not from x and y, which may already hold the
      // result. At index 0 the operands are 1.375 and 1.75, so a = 2 and b = 3 give 8.
      EXPECT_LE(worst_relative<E>(z, [&](const long *g) { return sc.a * value<E>(g[0], 1) + sc.b * value<E>(g[0], 2); }),
                4 * eps<E>());
    }
  }
  // a = b = 0 zeroes z without reading x or y.
  const E nan = E(std::numeric_limits<double>::quiet_NaN());
  for (Target t : {is_x, is_y, third}) {
    fill<E>(x, [&](const long *) { return nan; });
    fill<E>(y, [&](const long *) { return nan; });
    fill_value<E>(w, 3);
    KOV_array_t z = t == is_x ? x : t == is_y ? y : w;
    E zero = E(0);
    EXPECT_TRUE(everywhere(KOV_i_axpby(desc(z), &zero, desc(x), &zero, desc(y)) == 0));
    EXPECT_EQ(worst_relative<E>(z, [](const long *) { return E(0); }), 0.0) << "z " << t;
  }
  for (KOV_array_t *v : {&x, &y, &w}) KOV_free(v);
  KOV_free_process_grid(&grid);
}

TEST_F(VecKernels, AxpbyTableAgainstTheClosedForm) {
  axpby_table<float>();
  axpby_table<double>();
  axpby_table<std::complex<float>>();
  axpby_table<std::complex<double>>();
}

TEST_F(VecKernels, UpdatesOnDifferentLocalLengthsAnswer20) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  // One more element on every process.
  KOV_array_t x = make_array(grid, {12}, KOV_TYPE_REAL8, {1});
  // With block size 1, p further elements add exactly one per process: on 3 processes the local
  // lengths are 4 and 5. Every process thus sees the mismatch itself.
  KOV_array_t y = make_array(grid, {12 + p}, KOV_TYPE_REAL8, {1});
  fill_value<double>(x, 1);
  fill_value<double>(y, 2);
  double a = 3;
  EXPECT_TRUE(everywhere(KOV_i_axpy(&a, desc(x), desc(y)) == KOV_ERR_ARG_SGSIZE));
  EXPECT_EQ(worst_relative<double>(y, [](const long *g) { return value<double>(g[0], 2); }), 0.0);
  EXPECT_TRUE(everywhere(KOV_i_aypx(&a, desc(x), desc(y)) == KOV_ERR_ARG_SGSIZE));
  // Unlike axpy, the refused aypx leaves y multiplied by a. The check can be exact because the
  // values are multiples of 1/8, whose triples are exact in double.
  EXPECT_EQ(worst_relative<double>(y, [](const long *g) { return 3 * value<double>(g[0], 2); }), 0.0);
  // Integer vectors: the updates answer 12, axpby 0 and changes nothing.
  KOV_array_t i1 = make_array(grid, {12}, KOV_TYPE_INT4, {1});
  KOV_array_t i2 = make_array(grid, {12}, KOV_TYPE_INT4, {1});
  fill<int>(i1, [](const long *g) { return static_cast<int>(g[0]); });
  fill<int>(i2, [](const long *g) { return static_cast<int>(g[0]); });
  int ia = 2, ib = 5;
  EXPECT_EQ(KOV_i_axpy(&ia, desc(i1), desc(i2)), KOV_ERR_ARG_DTYPE);
  // Here z is also the second operand; an update that did run would leave 7 times the index,
  // visible everywhere but at element 0.
  EXPECT_EQ(KOV_i_axpby(desc(i2), &ia, desc(i1), &ib, desc(i2)), 0);
  long bad = 0;
  for_each_local(desc(i2), [&](const long *g, unsigned char *q) {
    int v;
    std::memcpy(&v, q, sizeof v);
    bad += v != g[0];
  });
  EXPECT_EQ(bad, 0);
  for (KOV_array_t *v : {&x, &y, &i1, &i2}) KOV_free(v);
  KOV_free_process_grid(&grid);
}

template <class E>
void dot_case(char mode) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  const int n = 1001;
  KOV_array_t x = make_array(grid, {n}, Code<E>::value, {7}, {p > 1 ? 1 : 0});
  KOV_array_t y = make_array(grid, {n}, Code<E>::value, {7}, {p > 1 ? 1 : 0});
  fill_value<E>(x, 1);
  fill_value<E>(y, 2);
  // Only C and c conjugate, and they conjugate x, the first operand; N and T both give the plain
  // product.
  const bool conj = mode == 'C' || mode == 'c';
  std::complex<long double> sum = 0;
  for (long i = 0; i < n; ++i) {
    std::complex<long double> xi(value<E>(i, 1)), yi(value<E>(i, 2));
    sum += (conj ? std::conj(xi) : xi) * yi;
  }
  E got{};
  if constexpr (is_complex<E>)
    ASSERT_EQ(KOV_i_vecdot_cmpx(mode, &got, desc(x), desc(y)), 0);
  else
    ASSERT_EQ(KOV_i_vecdot_real(&got, desc(x), desc(y)), 0);
  std::complex<double> g(got), w(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
  // The bound grows with the number of terms: for double it is 10 * 1001 * 1e-15, about 1e-11,
  // relative to the magnitude of the sum.
  EXPECT_LE(std::abs(g - w), 10 * n * eps<E>() * std::abs(w)) << mode;
  // The same bits on every process.
  std::vector<E> all(p);
  // Exchanging raw bytes serves all four types alike, and memcmp then sees any differing bit, even
  // the sign of a zero.
  MPI_Allgather(&got, sizeof got, MPI_BYTE, all.data(), sizeof got, MPI_BYTE, MPI_COMM_WORLD);
  for (int q = 0; q < p; ++q) EXPECT_EQ(std::memcmp(&all[q], &all[0], sizeof got), 0) << "process " << q;
  KOV_free(&x);
  KOV_free(&y);
  KOV_free_process_grid(&grid);
}

TEST_F(VecKernels, GlobalDotsAreTheSameOnEveryProcess) {
  dot_case<float>('N');
  dot_case<double>('N');
  for (char mode : {'N', 'T', 'c', 'C'}) {
    dot_case<std::complex<float>>(mode);
    dot_case<std::complex<double>>(mode);
  }
}

TEST_F(VecKernels, LocalComplexDots) {
  const std::complex<double> x[2] = {{1, 2}, {3, -1}}, y[2] = {{2, 1}, {0, 4}};
  std::complex<double> r(9, 9);
  const int n = 2, none = 0;
  vecdot_c16_("N", &n, reinterpret_cast<KOV_cmpx16 *>(&r), reinterpret_cast<const KOV_cmpx16 *>(x),
              reinterpret_cast<const KOV_cmpx16 *>(y));
  // By hand, the plain products are 5i and 4 + 12i, together 4 + 17i; conjugating x gives 4 - 3i
  // and -4 + 12i, together 9i. Small integers are exact, so equality is fair.
  EXPECT_EQ(r, x[0] * y[0] + x[1] * y[1]);
  vecdot_c16_("c", &n, reinterpret_cast<KOV_cmpx16 *>(&r), reinterpret_cast<const KOV_cmpx16 *>(x),
              reinterpret_cast<const KOV_cmpx16 *>(y));
  EXPECT_EQ(r, std::conj(x[0]) * y[0] + std::conj(x[1]) * y[1]);
  std::complex<float> rf(5, 5);
  // With length zero the operands are not read, so null is accepted, and the result is still set
  // to zero.
  vecdot_c8_("C", &none, reinterpret_cast<KOV_cmpx8 *>(&rf), nullptr, nullptr);
  EXPECT_EQ(rf, std::complex<float>(0, 0));
}

template <class E>
void round_trip(int n, int block, int start) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  // The start is folded into the grid, so 3 becomes 1 on two processes.
  KOV_array_t x = make_array(grid, {n}, Code<E>::value, {block}, {p > 1 ? start % p : 0});
  movers::fill_index(x);
  std::vector<E> whole(n);
  std::memset(static_cast<void *>(whole.data()), 0xA5, n * sizeof(E));
  EXPECT_EQ(KOV_i_replicate_vector(desc(x), whole.data()), 0);
  long bad = 0;
  for (long i = 0; i < n; ++i) {
    auto v = movers::value_of(Code<E>::value, i);
    bad += std::memcmp(&whole[i], v.data(), sizeof(E)) != 0;
  }
  EXPECT_EQ(movers::all_mismatches(bad), 0) << "replicated " << n << "/" << block;
  // Clearing x first means that the later check can pass only if distribution itself puts the
  // elements back.
  ASSERT_EQ(VRENK_i_zero_elements(desc(x)), 0);
  EXPECT_EQ(KOV_i_distribute_vector(whole.data(), desc(x)), 0);
  EXPECT_EQ(movers::all_mismatches(movers::mismatches(x, &n)), 0) << "distributed " << n << "/" << block;
  KOV_free(&x);
  KOV_free_process_grid(&grid);
}

TEST_F(VecKernels, ReplicateThenDistributeRestoresTheVector) {
  // The cases cover a short last block (23 in blocks of 2), one block holding everything, block
  // size 1, whole blocks only, and a single element that leaves any other process empty.
  for (auto [n, block, start] : {std::tuple{23, 2, 1}, std::tuple{23, 23, 0}, std::tuple{5, 1, 0},
                                 std::tuple{40, 10, 3}, std::tuple{1, 1, 1}}) {
    round_trip<float>(n, block, start);
    round_trip<double>(n, block, start);
    round_trip<std::complex<float>>(n, block, start);
    round_trip<std::complex<double>>(n, block, start);
  }
}

TEST_F(VecKernels, PlanOfACyclicVector) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  KOV_array_t x = make_array(grid, {5}, KOV_TYPE_REAL8, {1});
  gather_scatter_plan *plan = nullptr;
  ASSERT_EQ(KOV_i_gather_scatter_setup(desc(x), &plan), 0);
  EXPECT_EQ(plan->n, 5);
  // The flag is expected only when some process holds more than one block: with 5 or more
  // processes each of the five one-element blocks has its own owner.
  EXPECT_EQ(plan->cyclic, p < 5 ? 1 : 0);
  EXPECT_EQ(plan->offsets[p], 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(plan->owner[i], i % p);
  if (p == 2) {
    // Process 0 owns elements 0, 2, 4 and process 1 owns 1, 3. The positions of process q lie in
    // indices from offsets[q] up to, but not including, offsets[q + 1].
    EXPECT_EQ(std::vector<int32_t>(plan->offsets, plan->offsets + 3), (std::vector<int32_t>{0, 3, 5}));
    EXPECT_EQ(std::vector<int32_t>(plan->indices, plan->indices + 5), (std::vector<int32_t>{0, 2, 4, 1, 3}));
  }
  EXPECT_EQ(KOV_i_gather_scatter_dealloc(plan), 0);
  // A matrix is refused by the gather and the scatter.
  KOV_pgrid_t g2 = make_grid({1, p});
  KOV_array_t m = make_array(g2, {5, 2}, KOV_TYPE_REAL8, {5, 1});
  ASSERT_EQ(KOV_i_gather_scatter_setup(desc(x), &plan), 0);
  double buf[10] = {};
  EXPECT_EQ(KOV_i_gather_vec(desc(m), buf, plan), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_i_scatter_vec(buf, desc(m), plan), KOV_ERR_ARG_RANK);
  KOV_i_gather_scatter_dealloc(plan);
  KOV_free(&x);
  KOV_free(&m);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&g2);
}

TEST_F(VecKernels, DuplicateStartsAtBlockZeroWithTheSameElements) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  int n = 31;
  KOV_array_t x = make_array(grid, {n}, KOV_TYPE_CMPX16, {4}, {p > 1 ? 1 : 0});
  movers::fill_index(x);
  KOV_array_t y = nullptr;
  ASSERT_EQ(KOV_i_duplicate_vector(desc(x), &y, KOV_USE_MALLOC), 0);
  ASSERT_NE(y, nullptr);
  // With several processes x starts on process 1 but y on process 0, so block 0 changes owner and
  // the elements must move between processes, not just be copied locally.
  EXPECT_EQ(desc(y)->block_start[0], 0);
  EXPECT_EQ(desc(y)->block_sizes[0], 4);
  EXPECT_EQ(desc(y)->procgrid_descriptor, desc(x)->procgrid_descriptor);
  EXPECT_EQ(movers::all_mismatches(movers::mismatches(y, &n)), 0);
  KOV_array_t z = nullptr;
  EXPECT_EQ(KOV_i_duplicate_vector(desc(x), &z, 7), KOV_ERR_ARG_ALLOCTYPE);
  EXPECT_EQ(z, nullptr);
  KOV_free(&x);
  KOV_free(&y);
  KOV_free_process_grid(&grid);
}

}  // namespace
