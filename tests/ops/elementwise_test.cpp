// The element-wise operations of arrays with arrays, with scalars and
// alone: closed-form results for every element type, the codes each
// process decides alone, what is (not) printed, and sparse values.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ops_support.h"
#include "registered.h"
#include "sparse_desc.h"
#include "test_support.h"
#include "vrenk_desc.h"
#include "vrenk_locks.h"

extern "C" {
// By-address twins of the calls under test: handle, operation and result code are all passed as
// pointers, and the code comes back through ier instead of a return value.
void kov_array_op2_(KOV_array_t *a, KOV_array_t *b, int *op, int *ier);
void kov_array_scalar_op2_(KOV_array_t *a, void *s, int *op, int *ier);
void kov_array_op1_(KOV_array_t *a, int *op, int *ier);
}

namespace {

using namespace ops;
using kovtest::world_rank;
using kovtest::world_size;

// The smallest integers have no positive counterpart, so negating them, taking their absolute
// value or dividing them by -1 overflows. The tables expect the same value back, as in -2147483648
// / -1 = -2147483648. Plain C++ division is undefined there, so a kernel has to treat a divisor of
// -1 apart.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A one-axis array over every process, each holding a few elements.
KOV_array_t vector_of(int type, int n = 0) {
  // Zero stands for the default length, which grows with the process count: 4 processes share 14
  // elements, which cannot split evenly. A process may still hold none when n is given, so tests
  // check local_count before they touch an element. The caller frees the handle.
  if (n == 0) n = 3 * world_size() + 2;
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC), 0);
  return a;
}

// One row of a table: operands a and b, the result want, and the distance allowed from it. An ulps
// of 0, the default, asks for the exact value. One-operand operations leave b empty.
struct Case {
  const char *name;
  int type, op;
  V a, b, want;
  int ulps = 0;
};

// Integers wrap, so 2^30 * 4 = 2^32 becomes 0, and an integer divided by zero gives 0 where a real
// gives an infinity. CMUL multiplies by the conjugate of b: (1+2i)(3-4i) = 11+2i, and dividing
// that by 25 gives the quotient 0.44+0.08i. Complex MAX and MIN compare moduli, and a tie keeps a:
// 3+4i and 5i both have modulus 5. A NaN in either operand makes MAX return b, since a comparison
// with NaN is false.
const Case kOp2[] = {
    {"int mul wraps", KOV_TYPE_INT4, KOV_OP_MUL, I(1 << 30), I(4), I(0)},
    {"int div truncates", KOV_TYPE_INT4, KOV_OP_DIV, I(-7), I(2), I(-3)},
    {"int min over -1", KOV_TYPE_INT4, KOV_OP_DIV, I(kMin32), I(-1), I(kMin32)},
    {"int over zero", KOV_TYPE_INT4, KOV_OP_DIV, I(5), I(0), I(0)},
    {"int plus wraps", KOV_TYPE_INT4, KOV_OP_PLUS, I(kMax32), I(1), I(kMin32)},
    {"int minus", KOV_TYPE_INT4, KOV_OP_MINUS, I(3), I(10), I(-7)},
    {"int max", KOV_TYPE_INT4, KOV_OP_MAX, I(-5), I(3), I(3)},
    {"int min", KOV_TYPE_INT4, KOV_OP_MIN, I(-5), I(3), I(-5)},
    {"int cmul is mul", KOV_TYPE_INT4, KOV_OP_CMUL, I(-6), I(7), I(-42)},
    {"int8 min over -1", KOV_TYPE_INT8, KOV_OP_DIV, I(kMin64), I(-1), I(kMin64)},
    {"int8 over zero", KOV_TYPE_INT8, KOV_OP_DIV, I(-9), I(0), I(0)},
    {"int8 div", KOV_TYPE_INT8, KOV_OP_DIV, I(-(int64_t{1} << 40) - 1), I(1 << 20), I(-(int64_t{1} << 20))},
    {"int8 mul", KOV_TYPE_INT8, KOV_OP_MUL, I(int64_t{1} << 40), I(3), I(int64_t{3} << 40)},
    {"float div", KOV_TYPE_REAL4, KOV_OP_DIV, R(1), R(3), R(1.0f / 3.0f)},
    {"float max nan takes b", KOV_TYPE_REAL4, KOV_OP_MAX, R(kNaN), R(2), R(2)},
    {"float max of nan b", KOV_TYPE_REAL4, KOV_OP_MAX, R(2), R(kNaN), R(kNaN)},
    {"float cmul is mul", KOV_TYPE_REAL4, KOV_OP_CMUL, R(1.5), R(-2), R(-3)},
    {"double div", KOV_TYPE_REAL8, KOV_OP_DIV, R(2), R(3), R(2.0 / 3.0)},
    {"double min", KOV_TYPE_REAL8, KOV_OP_MIN, R(-0.5), R(0.25), R(-0.5)},
    {"double over zero", KOV_TYPE_REAL8, KOV_OP_DIV, R(-1), R(0), R(-INFINITY)},
    {"complex div", KOV_TYPE_CMPX8, KOV_OP_DIV, C(1, 2), C(3, 4), C(0.44, 0.08), 1},
    {"complex mul", KOV_TYPE_CMPX8, KOV_OP_MUL, C(1, 2), C(3, 4), C(-5, 10)},
    {"complex cmul", KOV_TYPE_CMPX8, KOV_OP_CMUL, C(1, 2), C(3, 4), C(11, 2)},
    {"complex max tie keeps a", KOV_TYPE_CMPX8, KOV_OP_MAX, C(3, 4), C(0, 5), C(3, 4)},
    {"complex min", KOV_TYPE_CMPX8, KOV_OP_MIN, C(3, 4), C(1, 1), C(1, 1)},
    {"complex max nan takes b", KOV_TYPE_CMPX8, KOV_OP_MAX, C(kNaN, 0), C(1, 1), C(1, 1)},
    {"double complex div", KOV_TYPE_CMPX16, KOV_OP_DIV, C(1, 2), C(3, 4), C(0.44, 0.08), 1},
    {"double complex cmul", KOV_TYPE_CMPX16, KOV_OP_CMUL, C(1, 2), C(3, 4), C(11, 2)},
    {"double complex max", KOV_TYPE_CMPX16, KOV_OP_MAX, C(1, 1), C(0, -2), C(0, -2)},
    {"double complex minus", KOV_TYPE_CMPX16, KOV_OP_MINUS, C(1, 2), C(0.5, 4), C(0.5, -2)},
    {"double complex plus", KOV_TYPE_CMPX16, KOV_OP_PLUS, C(1, 2), C(0.5, 4), C(1.5, 6)},
};

// The result replaces a, so a is filled again before each call, while b must come out unchanged. A
// kernel that wrote to b would fail the check on b even with a correct result in a.
TEST(ArrayOp2, CaseTableAgainstClosedForms) {
  for (const Case &c : kOp2) {
    SCOPED_TRACE(c.name);
    KOV_array_t a = vector_of(c.type), b = vector_of(c.type);
    for (int round = 0; round < 2; ++round) {
      fill(a, c.a);
      fill(b, c.b);
      EXPECT_EQ(KOV_array_op2(a, b, static_cast<KOV_op_type>(c.op)), 0);
      // The message shows the first local element, or the wanted value on a process that holds
      // none and has nothing to read.
      EXPECT_EQ(all_off(a, c.want, c.ulps), 0) << show(c.type, local_count(a) ? first_local(a) : c.want);
      EXPECT_EQ(all_off(b, c.b, 0), 0);
    }
    // The twin, on the handle variables.
    fill(a, c.a);
    // The twin needs addresses, hence the variables. Starting ier at -1 makes a twin that never
    // writes its code fail the check for 0.
    int op = c.op, ier = -1;
    kov_array_op2_(&a, &b, &op, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(all_off(a, c.want, c.ulps), 0);
    KOV_free(&a);
    KOV_free(&b);
  }
}

// Both operands share storage, so each element must be read before it is overwritten. (3-4i) times
// its own conjugate is 9+16 = 25, and the following MINUS takes 25 from itself.
TEST(ArrayOp2, SameArrayTwice) {
  KOV_array_t a = vector_of(KOV_TYPE_CMPX16);
  fill(a, C(3, -4));
  EXPECT_EQ(KOV_array_op2(a, a, KOV_OP_CMUL), 0);
  EXPECT_EQ(all_off(a, C(25, 0), 0), 0);
  EXPECT_EQ(KOV_array_op2(a, a, KOV_OP_MINUS), 0);
  EXPECT_EQ(all_off(a, C(0, 0), 0), 0);
  KOV_free(&a);
}

// Each process answers for itself, and nothing is printed at any level.
TEST(ArrayOp2, CodesAndSilence) {
  const int P = world_size(), me = world_rank();
  // At this level KOV_array_op1 does print a type error, so the silence checked at the end is not
  // just the effect of a low level. The level is global to the process and goes back to 0 for the
  // tests that follow.
  KOV_set_safety(2);
  kovtest::Capture err;
  KOV_array_t a = vector_of(KOV_TYPE_REAL8), b = vector_of(KOV_TYPE_REAL8);
  // A code is judged by the call it is given to: ABS is valid for KOV_array_op1 but refused here.
  for (int op : std::vector<int>{0, KOV_OP_SUM, KOV_OP_ABS, 16, -3}) EXPECT_EQ(KOV_array_op2(a, b, static_cast<KOV_op_type>(op)), KOV_ERR_ARG_OP) << op;
  // An element type no kernel takes.
  desc(a)->type = static_cast<KOV_data_type>(4096);
  EXPECT_EQ(KOV_array_op2(a, b, KOV_OP_PLUS), KOV_ERR_ARG_DTYPE);
  // The true type must return before the next calls, whose expected codes come from comparing a
  // with f and m.
  desc(a)->type = KOV_TYPE_REAL8;
  // b of another type or rank is refused, not read past its end.
  KOV_array_t f = vector_of(KOV_TYPE_REAL4), m = nullptr;
  EXPECT_EQ(KOV_array_op2(a, f, KOV_OP_PLUS), KOV_ERR_MATCH_DTYPE);
  // The second axis has extent 1, so m has as many elements as a and differs from it in rank
  // alone.
  int ext2[2] = {3 * P + 2, 1};
  ASSERT_EQ(KOV_declare(&m, 2, ext2, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  EXPECT_EQ(KOV_array_op2(a, m, KOV_OP_PLUS), KOV_ERR_MATCH_RANK);
  // Equal extents, block sizes that give other local extents on some
  // processes only: those answer 61 and keep their elements.
  int n = 2 * P + 1, nb1 = 2, nb2 = 3;
  KOV_array_t x = nullptr, y = nullptr;
  ASSERT_EQ(KOV_declare_detailed(&x, nullptr, 1, &n, KOV_TYPE_REAL8, &nb1, nullptr, nullptr, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare_detailed(&y, nullptr, 1, &n, KOV_TYPE_REAL8, &nb2, nullptr, nullptr, nullptr, KOV_USE_MALLOC), 0);
  fill(x, R(1));
  fill(y, R(2));
  // Decided from this process's own extents, so the expected code differs between processes. With
  // 3 processes there are 7 elements: blocks of 2 give local extents 3, 2, 2 and blocks of 3 give
  // 3, 3, 1. The first process then adds and returns 0 while the other two refuse. With one or two
  // processes the extents agree and no process refuses.
  const bool misaligned = desc(x)->subgrid_sizes[0] != desc(y)->subgrid_sizes[0];
  EXPECT_EQ(KOV_array_op2(x, y, KOV_OP_PLUS), misaligned ? KOV_ERR_MATCH_ALIGN : 0);
  if (local_count(x)) {
    // Where the call went through, 1 + 2 = 3; a refusal must come before the first write and leave
    // the 1.
    EXPECT_EQ(first_local(x).re, misaligned ? 1.0 : 3.0);
  }
  // Arrays held whole by one process each.
  int e = 5;
  KOV_array_t h0 = nullptr, h1 = nullptr, g0 = nullptr;
  ASSERT_EQ(VRENK_declare_local(&h0, 1, &e, KOV_TYPE_REAL8, 0), 0);
  ASSERT_EQ(VRENK_declare_local(&g0, 1, &e, KOV_TYPE_REAL8, 0), 0);
  ASSERT_EQ(VRENK_declare_local(&h1, 1, &e, KOV_TYPE_REAL8, P - 1), 0);
  // On a single process rank P - 1 is also 0, so both arrays share a home and the sum is allowed.
  // Otherwise the mismatch is reported on each process, including those that hold neither array.
  EXPECT_EQ(KOV_array_op2(h0, h1, KOV_OP_PLUS), P > 1 ? KOV_ERR_MATCH_HOME : 0);
  // Only the home process gets as far as refusing the operation. The others have no elements to
  // work on and answer 0 even for an unusable code.
  EXPECT_EQ(KOV_array_op2(h0, g0, static_cast<KOV_op_type>(34)), me == 0 ? KOV_ERR_ARG_OP : 0);
  EXPECT_EQ(err.text(), "");
  KOV_set_safety(0);
  for (KOV_array_t *p : {&a, &b, &f, &m, &x, &y, &h0, &h1, &g0}) KOV_free(p);
}

// Here b is the scalar. Real division is expected as a product with the reciprocal, so 3 / 4 is 3
// * 0.25 and the wanted value for 1 / 3 is written as 1.0 * (1.0 / 3.0). Integers have no such
// reciprocal and truncate: -7 / 2 = -3. ASSIGN ignores the old element.
const Case kScalar[] = {
    {"int div truncates", KOV_TYPE_INT4, KOV_OP_DIV, I(-7), I(2), I(-3)},
    {"int min over -1", KOV_TYPE_INT4, KOV_OP_DIV, I(kMin32), I(-1), I(kMin32)},
    {"int over zero", KOV_TYPE_INT4, KOV_OP_DIV, I(7), I(0), I(0)},
    {"int8 min over -1", KOV_TYPE_INT8, KOV_OP_DIV, I(kMin64), I(-1), I(kMin64)},
    {"int8 plus", KOV_TYPE_INT8, KOV_OP_PLUS, I(int64_t{1} << 50), I(-1), I((int64_t{1} << 50) - 1)},
    {"int assign", KOV_TYPE_INT4, KOV_OP_ASSIGN, I(9), I(-4), I(-4)},
    {"float div by reciprocal", KOV_TYPE_REAL4, KOV_OP_DIV, R(3), R(4), R(0.75)},
    {"double div by reciprocal", KOV_TYPE_REAL8, KOV_OP_DIV, R(1), R(3), R(1.0 * (1.0 / 3.0))},
    {"double minus", KOV_TYPE_REAL8, KOV_OP_MINUS, R(1), R(0.25), R(0.75)},
    {"complex mul", KOV_TYPE_CMPX8, KOV_OP_MUL, C(1, 2), C(3, 4), C(-5, 10)},
    {"complex div", KOV_TYPE_CMPX8, KOV_OP_DIV, C(1, 2), C(3, 4), C(0.44, 0.08), 1},
    {"double complex div", KOV_TYPE_CMPX16, KOV_OP_DIV, C(1, 2), C(3, 4), C(0.44, 0.08), 1},
    {"double complex assign", KOV_TYPE_CMPX16, KOV_OP_ASSIGN, C(1, 2), C(-3, 0.5), C(-3, 0.5)},
};

TEST(ArrayScalarOp2, CaseTableAgainstClosedForms) {
  for (const Case &c : kScalar) {
    SCOPED_TRACE(c.name);
    KOV_array_t a = vector_of(c.type);
    // The scalar travels as an untyped pointer, so it must be laid out in the array's own element
    // type. The buffer serves both calls below.
    auto s = bytes(c.type, c.b);
    fill(a, c.a);
    EXPECT_EQ(KOV_array_scalar_op2(a, s.data(), static_cast<KOV_op_type>(c.op)), 0);
    EXPECT_EQ(all_off(a, c.want, c.ulps), 0) << show(c.type, local_count(a) ? first_local(a) : c.want);
    fill(a, c.a);
    int op = c.op, ier = -1;
    kov_array_scalar_op2_(&a, s.data(), &op, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(all_off(a, c.want, c.ulps), 0);
    KOV_free(&a);
  }
}

TEST(ArrayScalarOp2, ScalarReadBeforeTheLoopAndCodes) {
  KOV_array_t a = vector_of(KOV_TYPE_REAL8);
  fill(a, R(2));
  // A process without elements has no first element to lend as the scalar.
  if (local_count(a)) {
    // The scalar is an element of the array itself.
    EXPECT_EQ(KOV_array_scalar_op2(a, desc(a)->local_data_address, KOV_OP_MUL), 0);
    // With 2 everywhere, the first product stores 4 over the scalar itself. A loop that read the
    // scalar again would make the later elements 2 * 4 = 8, so 4 throughout shows it was read
    // once, beforehand.
    EXPECT_EQ(all_off(a, R(4), 0), 0);
  }
  KOV_set_safety(2);
  kovtest::Capture err;
  double s = 1;
  // MAX and CMUL work between two arrays but are refused with a scalar.
  for (int op : std::vector<int>{0, KOV_OP_MAX, KOV_OP_SUM, KOV_OP_CMUL, KOV_OP_EXP, 16})
    EXPECT_EQ(KOV_array_scalar_op2(a, &s, static_cast<KOV_op_type>(op)), KOV_ERR_ARG_OP) << op;
  EXPECT_EQ(err.text(), "");
  KOV_set_safety(0);
  KOV_free(&a);
}

TEST(ArrayOp1, CaseTable) {
  // A complex ABS keeps the complex type, with the modulus in the real part and zero in the
  // imaginary part: 3-4i becomes 5+0i. Complex EXP is e^re times (cos im, sin im), which is
  // rounded in several steps and so gets an allowance of 1 or 2 ulps.
  const Case cases[] = {
      {"complex abs", KOV_TYPE_CMPX8, KOV_OP_ABS, C(3, -4), {}, C(5, 0)},
      {"double complex abs", KOV_TYPE_CMPX16, KOV_OP_ABS, C(-5, 12), {}, C(13, 0)},
      {"int abs of min", KOV_TYPE_INT4, KOV_OP_ABS, I(kMin32), {}, I(kMin32)},
      {"int8 abs", KOV_TYPE_INT8, KOV_OP_ABS, I(-(int64_t{1} << 40)), {}, I(int64_t{1} << 40)},
      {"int minus of min", KOV_TYPE_INT4, KOV_OP_MINUS, I(kMin32), {}, I(kMin32)},
      {"float minus zero", KOV_TYPE_REAL4, KOV_OP_MINUS, R(0), {}, R(-0.0)},
      {"double abs", KOV_TYPE_REAL8, KOV_OP_ABS, R(-0.0), {}, R(0)},
      {"double complex exp of zero", KOV_TYPE_CMPX16, KOV_OP_EXP, C(0, 0), {}, C(1, 0)},
      {"complex exp", KOV_TYPE_CMPX8, KOV_OP_EXP, C(0.5, 0.25), {},
       C(std::exp(0.5) * std::cos(0.25), std::exp(0.5) * std::sin(0.25)), 1},
      {"double complex exp", KOV_TYPE_CMPX16, KOV_OP_EXP, C(-1, 3), {},
       C(std::exp(-1.0) * std::cos(3.0), std::exp(-1.0) * std::sin(3.0)), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KOV_array_t a = vector_of(c.type);
    fill(a, c.a);
    EXPECT_EQ(KOV_array_op1(a, static_cast<KOV_op_type>(c.op)), 0);
    EXPECT_EQ(all_off(a, c.want, c.ulps), 0) << show(c.type, local_count(a) ? first_local(a) : c.want);
    KOV_free(&a);
  }
}

// EXP within an ulp of the standard library's, over a spread of values.
TEST(ArrayOp1, ExpAgainstStdExp) {
  const int n = 1001;
  KOV_array_t d = vector_of(KOV_TYPE_REAL8, n), f = vector_of(KOV_TYPE_REAL4, n);
  auto *pd = static_cast<double *>(desc(d)->local_data_address);
  auto *pf = static_cast<float *>(desc(f)->local_data_address);
  // EXP overwrites its array, so the inputs are kept here to compute the reference afterwards.
  std::vector<double> xd(local_count(d));
  std::vector<float> xf(local_count(f));
  // The rank shifts the arguments, so processes cover different points. On one process they run
  // from -700 to 700, inside the range where a double exponential is neither infinite nor
  // subnormal.
  for (size_t i = 0; i < xd.size(); ++i) pd[i] = xd[i] = -700 + 1.4 * (i + 7 * world_rank());
  // On one process these run from -80 to 90. The last few pass about 88.7, beyond which a float
  // exponential is infinite.
  for (size_t i = 0; i < xf.size(); ++i) pf[i] = xf[i] = -80 + 0.17f * (i + 11 * world_rank());
  EXPECT_EQ(KOV_array_op1(d, KOV_OP_EXP), 0);
  EXPECT_EQ(KOV_array_op1(f, KOV_OP_EXP), 0);
  for (size_t i = 0; i < xd.size(); ++i) EXPECT_TRUE(within(pd[i], std::exp(xd[i]), 1)) << xd[i];
  for (size_t i = 0; i < xf.size(); ++i) EXPECT_TRUE(within(pf[i], std::exp(xf[i]), 1)) << xf[i];
  KOV_free(&d);
  KOV_free(&f);
}

// MINUS twice gives back every bit, NaN payloads and signed zeros included.
TEST(ArrayOp1, MinusTwiceIsBitIdentical) {
  // Seeding with the rank gives each process its own bytes, yet the same ones on every run.
  std::mt19937_64 gen(17 + world_rank());
  for (int type : kTypes) {
    KOV_array_t a = vector_of(type, 257);
    const size_t bytes = local_count(a) * size_of(type);
    std::vector<unsigned char> before(bytes);
    for (auto &b : before) b = static_cast<unsigned char>(gen());
    if (bytes >= 8 && type == KOV_TYPE_REAL8) {
      // Its quiet bit is clear. Negating by subtraction from zero would set that bit and lose the
      // original pattern, so MINUS has to flip the sign bit alone.
      const uint64_t payload = 0x7ff4000000abcdefull;  // a signalling NaN
      std::memcpy(before.data(), &payload, 8);
    }
    if (bytes) std::memcpy(desc(a)->local_data_address, before.data(), bytes);
    // One negation goes through the plain call and the other through the twin, so the bytes match
    // again only if both did their work.
    int op = KOV_OP_MINUS, ier = -1;
    EXPECT_EQ(KOV_array_op1(a, KOV_OP_MINUS), 0);
    kov_array_op1_(&a, &op, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_TRUE(bytes == 0 || std::memcmp(desc(a)->local_data_address, before.data(), bytes) == 0) << type;
    KOV_free(&a);
  }
}

TEST(ArrayOp1, CodesAndReports) {
  KOV_array_t a = vector_of(KOV_TYPE_INT4);
  fill(a, I(3));
  {
    // Relies on safety level 0, which the tests above restore. Each capture has its own block, so
    // its text holds only what the calls inside it printed.
    kovtest::Capture err;
    EXPECT_EQ(KOV_array_op1(a, KOV_OP_EXP), KOV_ERR_ARG_DTYPE);
    EXPECT_EQ(err.text(), "");
  }
  KOV_set_safety(2);
  {
    kovtest::Capture err;
    EXPECT_EQ(KOV_array_op1(a, KOV_OP_EXP), KOV_ERR_ARG_DTYPE);
    const std::string text = err.text();
    // The report carries the caller's own rank, and comparing the whole text also rules out a
    // second line or one from another process.
    EXPECT_EQ(text, "KOV error: VRENK_i_array_op1_exp (process " + std::to_string(world_rank()) +
                        "), error = KOV_ERR_ARG_DTYPE\n");
  }
  {
    kovtest::Capture err;
    // An operation that is refused outright prints nothing even at level 2, unlike EXP on an
    // unsuitable type just above.
    for (int op : std::vector<int>{KOV_OP_INV, KOV_OP_LOG, KOV_OP_LOG2, KOV_OP_POW2, KOV_OP_PLUS, 0})
      EXPECT_EQ(KOV_array_op1(a, static_cast<KOV_op_type>(op)), KOV_ERR_ARG_OP) << op;
    EXPECT_EQ(err.text(), "");
  }
  KOV_set_safety(0);
  // None of the refused calls may have touched the elements.
  EXPECT_EQ(all_off(a, I(3), 0), 0);
  KOV_free(&a);
}

// Sparse records built by hand: the coordinate and compressed-row forms
// hold this process's values, the compressed-column form the whole matrix
// on every process.
struct Sparse {
  // Read as compressed offsets, index1 gives the three rows or columns 1, 2 and 1 entries: the
  // differences of 0, 1, 3, 4. Their sum is the 4 values, and index2 holds the position of each
  // within its row or column.
  int32_t index1[4] = {0, 1, 3, 4}, index2[4] = {1, 1, 2, 0};
  double values[4];
  Sparse_index_t index{};
  // The record points into itself: format at index, and index at the arrays above. A copied Sparse
  // would still point into the original, so the tests use each one in place.
  Sparse_format_t format{&index};
  Sparse_desc_t s{};
  kovtest::Registered live{&s};
  Sparse(KOV_sparse_storage_t form, double first) {
    for (int i = 0; i < 4; ++i) values[i] = first + i;
    index = {form == KOV_SPARSE_COO ? -1 : 3, form == KOV_SPARSE_COO ? -1 : 3, 4, index1, index2, values};
    s.magic_number = VRENK_MAGIC_SPARSE;
    s.stype = form;
    s.dtype = KOV_TYPE_REAL8;
    s.size = 8;
    s.m = s.n = 3;
    s.nnz = 4;
    s.nb = -1;
    s.lock = VRENK_alloc_data_lock();
    // The compressed-column form reaches its index directly, the other forms through format. Code
    // that casts data must therefore look at stype first.
    s.data = form == KOV_SPARSE_CSC ? static_cast<void *>(&index) : static_cast<void *>(&format);
  }
  ~Sparse() { VRENK_delete_data_lock(s.lock); }
};

TEST(SparseValues, EveryFormUpdatesItsValuesOnly) {
  for (KOV_sparse_storage_t form : {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_CSC}) {
    SCOPED_TRACE(form);
    // Local values differ per process in the distributed forms; the
    // compressed-column copies are equal everywhere.
    Sparse sp(form, form == KOV_SPARSE_CSC ? 1.0 : 1.0 + 10 * world_rank());
    // The starting value is computed again because the operations below overwrite sp.values. In
    // the distributed forms rank 1 starts at 11, so doubling and negating gives -22, -24, -26 and
    // -28.
    const double base = form == KOV_SPARSE_CSC ? 1.0 : 1.0 + 10 * world_rank();
    double two = 2;
    EXPECT_EQ(KOV_array_scalar_op2(&sp.s, &two, KOV_OP_MUL), 0);
    EXPECT_EQ(KOV_array_op1(&sp.s, KOV_OP_MINUS), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sp.values[i], -2 * (base + i));
    // Together with the next check this samples the index arrays, which an update of the values
    // must leave alone.
    EXPECT_EQ(sp.index1[2], 3);
    EXPECT_EQ(sp.index2[3], 0);
    if (form == KOV_SPARSE_CSC) {
      // Identical on every process.
      double mine[4], lo[4], hi[4];
      std::memcpy(mine, sp.values, sizeof mine);
      // If the smallest and largest value over all processes have the same bits, the copies agree.
      // Both reductions are collective, which works because each process goes through the forms in
      // the same order.
      MPI_Allreduce(mine, lo, 4, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
      MPI_Allreduce(mine, hi, 4, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
      EXPECT_EQ(std::memcmp(lo, hi, sizeof lo), 0);
    }
    double seven = 7;
    EXPECT_EQ(KOV_array_scalar_op2(&sp.s, &seven, KOV_OP_ASSIGN), 0);
    for (double v : sp.values) EXPECT_EQ(v, 7);
    EXPECT_EQ(KOV_array_op1(&sp.s, KOV_OP_EXP), 0);
    for (double v : sp.values) EXPECT_EQ(v, std::exp(7.0));
  }
  // The constructor wires this form up like compressed rows, so its values are reachable and only
  // stype tells it apart. The refusal must come before any write: the first value stays 1 and does
  // not become 2.
  Sparse vbr(KOV_SPARSE_VBR, 1);
  double two = 2;
  EXPECT_EQ(KOV_array_scalar_op2(&vbr.s, &two, KOV_OP_MUL), KOV_ERR_NOTSUPPORT);
  EXPECT_EQ(vbr.values[0], 1);
}

}  // namespace
