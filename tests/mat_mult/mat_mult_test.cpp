// The matrix multiply family against the serial BLAS: every form and
// element type on a distributed and a one-process grid, axis orders,
// higher ranks, operands on other grids, block sizes and block starts; the
// codes of refused calls; the engine each size and grid shape takes; the
// cyclic multiply against p?gemm_ on its own layouts; the GEMM hooks.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>

#include "mat_mult_support.h"
#include "vrenk_blacs.h"
#include "vrenk_mat_mult.h"
#include "vrenk_pub_threads.h"

extern "C" {
void zgemm_(const char *, const char *, const int *, const int *, const int *, const void *,
            const void *, const int *, const void *, const int *, const void *, void *, const int *,
            size_t, size_t);
int numroc_(const int *, const int *, const int *, const int *, const int *);
void descinit_(int *desc, const int *m, const int *n, const int *mb, const int *nb, const int *rsrc,
               const int *csrc, const int *ctxt, const int *lld, int *info);
#define MM_PGEMM(L, T)                                                                         \
  void p##L##gemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k,   \
                   const T *alpha, const T *a, const int *ia, const int *ja, const int *desca, \
                   const T *b, const int *ib, const int *jb, const int *descb, const T *beta,  \
                   T *c, const int *ic, const int *jc, const int *descc);
MM_PGEMM(s, float)
MM_PGEMM(d, double)
MM_PGEMM(c, KOV_cmpx8)
MM_PGEMM(z, KOV_cmpx16)
#undef MM_PGEMM
}

namespace {

// Calls of the BLAS dgemm_ and sgemm_ from anywhere in the program: these
// definitions count and forward to the library's.
long dgemm_calls = 0, sgemm_calls = 0;

}  // namespace

extern "C" {
using gemm_fn = void (*)(const char *, const char *, const int *, const int *, const int *,
                         const void *, const void *, const int *, const void *, const int *,
                         const void *, void *, const int *, size_t, size_t);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k,
            const void *al, const void *a, const int *lda, const void *b, const int *ldb,
            const void *be, void *c, const int *ldc, size_t l1, size_t l2) {
  static gemm_fn next = reinterpret_cast<gemm_fn>(dlsym(RTLD_NEXT, "dgemm_"));
  ++dgemm_calls;
  next(ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc, l1, l2);
}
void sgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k,
            const void *al, const void *a, const int *lda, const void *b, const int *ldb,
            const void *be, void *c, const int *ldc, size_t l1, size_t l2) {
  static gemm_fn next = reinterpret_cast<gemm_fn>(dlsym(RTLD_NEXT, "sgemm_"));
  ++sgemm_calls;
  next(ta, tb, m, n, k, al, a, lda, b, ldb, be, c, ldc, l1, l2);
}
}

namespace {

using mm::cd;
using movers::desc;
using movers::Session;

bool everywhere(bool ok) {
  int mine = ok ? 1 : 0, all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all == 1;
}

using Entry3 = int (*)(KOV_array_t, KOV_array_t, KOV_array_t, int, int);
using Entry4 = int (*)(KOV_array_t, KOV_array_t, KOV_array_t, KOV_array_t, int, int);

struct Form {
  const char *name;
  int t1, t2, h1, h2;
  Entry3 plain, noadd;
  Entry4 addto;
};

#define MM_FORM(s, t1, t2, h1, h2)                                               \
  Form {                                                                         \
    "KOV_mat_mult" #s, t1, t2, h1, h2, KOV_mat_mult##s, KOV_mat_mult##s##_noadd, \
        KOV_mat_mult##s##_addto                                                  \
  }
const Form kForms[] = {MM_FORM(, 0, 0, 0, 0),    MM_FORM(_t1, 1, 0, 0, 0),
                       MM_FORM(_t2, 0, 1, 0, 0), MM_FORM(_t1_t2, 1, 1, 0, 0),
                       MM_FORM(_h1, 1, 0, 1, 0), MM_FORM(_h2, 0, 1, 0, 1)};
#undef MM_FORM

enum class Variant { plain, noadd, addto };
constexpr Variant kVariants[] = {Variant::plain, Variant::noadd, Variant::addto};
const char *variant_name(Variant v) {
  return v == Variant::plain ? "" : v == Variant::noadd ? "_noadd" : "_addto";
}

// One operand's layout: grid shape (empty: the default grid of its rank),
// block sizes (empty: the defaults), block starts (empty: 0).
struct Layout {
  std::vector<int> grid, blocks, starts;
};

// The product of one form: C's extents, its row and column axes and the
// inner extent.
struct Shape {
  std::vector<int> c;
  int row, col, k;
  int m() const { return c[row]; }
  int n() const { return c[col]; }
  std::vector<int> a(const Form &f) const {
    std::vector<int> e = c;
    e[row] = f.t1 ? k : m();
    e[col] = f.t1 ? m() : k;
    return e;
  }
  std::vector<int> b(const Form &f) const {
    std::vector<int> e = c;
    e[row] = f.t2 ? n() : k;
    e[col] = f.t2 ? k : n();
    return e;
  }
};

constexpr int kSeedA = 11, kSeedB = 23, kSeedC = 37, kSeedD = 41;

// op(A) op(B) at every element of C (by C's global linear index), one
// zgemm_ per instance over the closed-form operands.
std::vector<cd> reference(int type, const Shape &s, const Form &f) {
  const int r = static_cast<int>(s.c.size()), M = s.m(), N = s.n(), K = s.k;
  const std::vector<int> ae = s.a(f), be = s.b(f);
  std::vector<cd> out(mm::elements(s.c)), opa(static_cast<size_t>(M) * K),
      opb(static_cast<size_t>(K) * N), p(static_cast<size_t>(M) * N);
  std::vector<long> g(r, 0);
  const long instances = mm::elements(s.c) / (static_cast<long>(M) * N);
  for (long inst = 0; inst < instances; ++inst) {
    long rest = inst;
    for (int ax = 0; ax < r; ++ax) {
      if (ax == s.row || ax == s.col) continue;
      g[ax] = rest % s.c[ax];
      rest /= s.c[ax];
    }
    for (int kk = 0; kk < K; ++kk)
      for (int i = 0; i < M; ++i) {
        g[s.row] = f.t1 ? kk : i;
        g[s.col] = f.t1 ? i : kk;
        cd v = mm::value(type, kSeedA, movers::linear(g.data(), ae.data(), r));
        opa[i + static_cast<size_t>(kk) * M] = f.h1 ? std::conj(v) : v;
      }
    for (int j = 0; j < N; ++j)
      for (int kk = 0; kk < K; ++kk) {
        g[s.row] = f.t2 ? j : kk;
        g[s.col] = f.t2 ? kk : j;
        cd v = mm::value(type, kSeedB, movers::linear(g.data(), be.data(), r));
        opb[kk + static_cast<size_t>(j) * K] = f.h2 ? std::conj(v) : v;
      }
    const cd one(1), zero(0);
    zgemm_("N", "N", &M, &N, &K, &one, opa.data(), &M, opb.data(), &K, &zero, p.data(), &M, 1, 1);
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < M; ++i) {
        g[s.row] = i;
        g[s.col] = j;
        out[movers::linear(g.data(), s.c.data(), r)] = p[i + static_cast<size_t>(j) * M];
      }
  }
  return out;
}

KOV_pgrid_t grid_of(const Layout &l) {
  return l.grid.empty() ? nullptr : movers::make_grid(l.grid);
}

KOV_array_t declare(const Layout &l, const std::vector<int> &extents, int type) {
  KOV_pgrid_t g = grid_of(l);
  KOV_array_t a = movers::make_array(g, extents, type, l.blocks, l.starts);
  if (g) KOV_free_process_grid(&g);
  return a;
}

// Local elements of C that differ from base + P by more than the scaled
// tolerance of the type.
long wrong(KOV_array_t c, const std::vector<cd> &p, Variant v, int k) {
  VRENK_descriptor_p d = desc(c);
  const double tol = (mm::is_single(d->type) ? 1e-5 : 1e-13) * 2 * k;
  long bad = 0;
  movers::for_each_local(d, [&](const long *g, unsigned char *e) {
    const long n = movers::linear(g, d->extents, d->rank);
    const cd base = v == Variant::plain   ? mm::value(d->type, kSeedC, n)
                    : v == Variant::addto ? mm::value(d->type, kSeedD, n)
                                          : cd(0);
    if (!(std::abs(mm::load(d->type, e) - (base + p[n])) <= tol)) ++bad;
  });
  return bad;
}

// Runs the three variants of one form on fresh C (and D) and checks them.
void run_form(int type, const Shape &s, const Form &f, const Layout &lc, const Layout &la,
              const Layout &lb, const std::vector<cd> &p, const std::string &what) {
  KOV_array_t a = declare(la, s.a(f), type), b = declare(lb, s.b(f), type);
  mm::fill(a, kSeedA);
  mm::fill(b, kSeedB);
  for (Variant v : kVariants) {
    SCOPED_TRACE(what + " " + f.name + variant_name(v));
    KOV_array_t c = declare(lc, s.c, type), d = nullptr;
    mm::fill(c, kSeedC);
    int rc;
    if (v == Variant::addto) {
      d = declare(lc, s.c, type);
      mm::fill(d, kSeedD);
      rc = f.addto(c, a, b, d, s.row, s.col);
    } else {
      rc = (v == Variant::plain ? f.plain : f.noadd)(c, a, b, s.row, s.col);
    }
    EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
    EXPECT_EQ(movers::all_mismatches(wrong(c, p, v, s.k)), 0);
    KOV_free(&c);
    if (d) KOV_free(&d);
  }
  // The operands are read only: a conjugated or transposed operand is a
  // copy.
  long changed = 0;
  for (auto [x, seed] : {std::pair{a, kSeedA}, std::pair{b, kSeedB}}) {
    VRENK_descriptor_p dx = desc(x);
    movers::for_each_local(dx, [&](const long *g, unsigned char *e) {
      if (mm::load(dx->type, e) !=
          mm::value(dx->type, seed, movers::linear(g, dx->extents, dx->rank)))
        ++changed;
    });
  }
  EXPECT_EQ(movers::all_mismatches(changed), 0) << what << " " << f.name << ": operands changed";
  KOV_free(&a);
  KOV_free(&b);
}

const int kTypes[] = {KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

std::vector<int> main_grid() {
  const int p = kovtest::world_size();
  return p >= 4 ? std::vector<int>{2, 2} : std::vector<int>{1, p};
}

class MatMult : public Session {};

TEST_F(MatMult, EveryFormAndTypeAgreesWithSerialGemm) {
  const Shape s{{300, 200}, 0, 1, 250};
  const std::vector<std::vector<int>> grids = {main_grid(), {1, 1}};
  for (const std::vector<int> &g : grids) {
    const Layout l{g, {16, 16}, {}};
    for (int type : kTypes)
      for (const Form &f : kForms) {
        if ((f.h1 || f.h2) && !mm::is_complex(type)) continue;
        const std::vector<cd> p = reference(type, s, f);
        run_form(type, s, f, l, l, l, p,
                 std::string(movers::type_name(type)) + " grid " + std::to_string(g[0]) + "x" +
                     std::to_string(g[1]));
      }
  }
}

TEST_F(MatMult, AxisOrdersRanksGridsAndLayouts) {
  const int p = kovtest::world_size();
  const std::vector<int> mg = main_grid();
  struct Case {
    const char *what;
    int type;
    Shape s;
    Layout c, a, b;
  };
  const Case cases[] = {
      // Rows along axis 1: every slice holds its matrices transposed.
      {"rows along axis 1",
       KOV_TYPE_CMPX16,
       {{37, 29}, 1, 0, 23},
       {mg, {5, 4}, {}},
       {mg, {5, 4}, {}},
       {mg, {5, 4}, {}}},
      // Instances along axis 1 of rank-3 arrays on the default grid.
      {"rank 3",
       KOV_TYPE_CMPX16,
       {{29, 3, 31}, 0, 2, 17},
       {{}, {}, {}},
       {{}, {}, {}},
       {{}, {}, {}}},
      // Rank 4 with the row axis above the column axis.
      {"rank 4",
       KOV_TYPE_CMPX8,
       {{2, 19, 3, 23}, 3, 1, 13},
       {{}, {}, {}},
       {{}, {}, {}},
       {{}, {}, {}}},
      // A on another grid, B with other blocks and a block start off the
      // origin, C with blocks that divide nothing.
      {"grids and starts",
       KOV_TYPE_REAL8,
       {{41, 35}, 0, 1, 27},
       {mg, {6, 7}, {}},
       {{p, 1}, {3, 5}, {}},
       {mg, {4, 9}, {mg[0] - 1, mg[1] - 1}}},
      // C itself off the origin; a block above the extent is cut.
      {"C off the origin",
       KOV_TYPE_REAL4,
       {{10, 33}, 0, 1, 12},
       {mg, {64, 5}, {mg[0] - 1, mg[1] - 1}},
       {mg, {64, 64}, {}},
       {mg, {3, 5}, {mg[0] - 1, mg[1] - 1}}},
  };
  for (const Case &c : cases)
    for (const Form &f : kForms) {
      if ((f.h1 || f.h2) && !mm::is_complex(c.type)) continue;
      run_form(c.type, c.s, f, c.c, c.a, c.b, reference(c.type, c.s, f), c.what);
    }
}

// A long inner dimension in small blocks: the distributed product walks
// several panels per class of inner blocks, the last block narrower, with
// operands that share a start off the origin (no copy) and on every grid
// shape of the process count, against the serial product.
TEST_F(MatMult, ManyPanelsAlongTheInnerDimension) {
  const int p = kovtest::world_size();
  std::vector<std::vector<int>> grids = {{1, p}, {p, 1}, main_grid()};
  if (p == 6) grids.push_back({2, 3}), grids.push_back({3, 2});
  const Shape s{{45, 38}, 0, 1, 1201};
  const Form *forms[] = {&kForms[0], &kForms[1], &kForms[2]};
  for (const std::vector<int> &g : grids) {
    const std::vector<int> start = {g[0] - 1, g[1] - 1};
    const Layout l{g, {7, 7}, start};
    for (int type : {KOV_TYPE_REAL8, KOV_TYPE_CMPX8})
      for (const Form *f : forms)
        run_form(type, s, *f, l, l, l, reference(type, s, *f),
                 "grid " + std::to_string(g[0]) + "x" + std::to_string(g[1]));
  }
}

// Operands to be transposed, on the main grid: where it is square the
// wide-panel product takes them as they are stored and transposes their
// panels itself (a conjugated one still comes as a copy), elsewhere they
// come as copies. Several panels per class of inner blocks, blocks that
// differ between the axes and first blocks on three different processes,
// against the serial product; the operands stay as they were.
TEST_F(MatMult, TransposedOperandsTakenAsStored) {
  const std::vector<int> g = main_grid();
  const bool square = g[0] == g[1] && g[0] > 1;
  const int me = kovtest::world_rank(), in_grid = g[0] * g[1];
  const Shape s{{45, 38}, 0, 1, 1201};
  // C in 6 x 5 blocks and the inner dimension in 7: A (M x K) in 6 x 7 or
  // its stored transpose (K x M) in 7 x 6, B (K x N) in 7 x 5 or N x K in
  // 5 x 7.
  const std::vector<int> c_start = {0, g[1] - 1}, a_start = {g[0] - 1, 0},
                         b_start = {g[0] - 1, g[1] - 1};
  const Layout lc{g, {6, 5}, c_start};
  struct Case {
    int form;
    std::vector<int> a_blocks, b_blocks;
    long taken;
  };
  const Case cases[] = {{0, {6, 7}, {7, 5}, 0},
                        {1, {7, 6}, {7, 5}, 1},
                        {2, {6, 7}, {5, 7}, 1},
                        {3, {7, 6}, {5, 7}, 2},
                        {4, {7, 6}, {7, 5}, 0}};
  for (int type : {KOV_TYPE_REAL8, KOV_TYPE_CMPX16})
    for (const Case &c : cases) {
      const Form &f = kForms[c.form];
      if (f.h1 && !mm::is_complex(type)) continue;
      const VRENK_matmult_engine_counts_t before = VRENK_i_matmult_engine_counts();
      run_form(type, s, f, lc, Layout{g, c.a_blocks, a_start}, Layout{g, c.b_blocks, b_start},
               reference(type, s, f), movers::type_name(type));
      const VRENK_matmult_engine_counts_t after = VRENK_i_matmult_engine_counts();
      // Three variants, each one call of the wide-panel product.
      const long want = square && me < in_grid ? 3 * c.taken : 0;
      EXPECT_EQ(after.as_stored - before.as_stored, want) << f.name;
    }
}

// A report printed at level 2 and the code, on every process.
struct Refusal {
  int rc;
  std::string text;
};

template <class F>
Refusal refused(F call) {
  EXPECT_EQ(KOV_set_safety(2), 0);
  kovtest::Capture err(2);
  const int rc = call();
  Refusal r{rc, err.text()};
  EXPECT_EQ(KOV_set_safety(0), 0);
  return r;
}

TEST_F(MatMult, RefusalsNameTheirArguments) {
  const Layout l{main_grid(), {}, {}};
  auto arr = [&](int rows, int cols, int type = KOV_TYPE_REAL8) {
    KOV_array_t x = declare(l, {rows, cols}, type);
    mm::fill(x, kSeedA);
    return x;
  };
  KOV_array_t a43 = arr(4, 3), b45 = arr(4, 5), c45 = arr(4, 5), c35 = arr(3, 5), d45 = arr(4, 5),
              a34 = arr(3, 4), b35 = arr(3, 5);
  struct Case {
    const char *what;
    std::function<int()> call;
    int code;
    const char *args;  // "" for none
  };
  const Case cases[] = {
      {"inner extents", [&] { return KOV_mat_mult(c45, a43, b45, 0, 1); }, KOV_ERR_MATCH_EXTENTS,
       "2, 3"},
      {"rows of C", [&] { return KOV_mat_mult_noadd(c35, a43, b45, 0, 1); }, KOV_ERR_MATCH_EXTENTS,
       "1, 2"},
      {"columns of C", [&] { return KOV_mat_mult_t2(c45, a43, b45, 0, 1); }, KOV_ERR_MATCH_EXTENTS,
       "1, 3"},
      {"equal axes", [&] { return KOV_mat_mult(c45, a43, b45, 1, 1); }, KOV_ERR_ARG_AXISNUM,
       "4, 5"},
      {"equal axes with D", [&] { return KOV_mat_mult_addto(c45, a43, b45, d45, 0, 0); },
       KOV_ERR_ARG_AXISNUM, "5, 6"},
      {"axis beyond the rank", [&] { return KOV_mat_mult_t1(c45, a43, b45, 0, 2); },
       KOV_ERR_ARG_AXISNUM, "4, 5"},
      {"conjugate of double", [&] { return KOV_mat_mult_h1(c45, a34, b35, 0, 1); },
       KOV_ERR_CONJG_INVAL, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Refusal r = refused(c.call);
    EXPECT_TRUE(everywhere(r.rc == c.code)) << r.rc;
    if (*c.args) {
      EXPECT_NE(r.text.find("KOV_mat_mult"), std::string::npos) << r.text;
      EXPECT_NE(r.text.find(std::string("for arguments ") + c.args + "\n"), std::string::npos)
          << r.text;
    } else {
      EXPECT_EQ(r.text.find("for arguments"), std::string::npos) << r.text;
    }
  }
  // A refused _addto has already copied D into C.
  KOV_array_t c = arr(4, 5);
  mm::fill(c, kSeedC);
  EXPECT_TRUE(everywhere(KOV_mat_mult_addto(c, a43, a43, d45, 0, 1) == KOV_ERR_MATCH_EXTENTS));
  long differ = 0;
  movers::for_each_local(desc(c), [&](const long *g, unsigned char *e) {
    if (mm::load(KOV_TYPE_REAL8, e) !=
        mm::value(KOV_TYPE_REAL8, kSeedA, movers::linear(g, desc(c)->extents, 2)))
      ++differ;
  });
  EXPECT_EQ(movers::all_mismatches(differ), 0);
  // Integer arrays pass the checks and every instance answers 12.
  KOV_array_t ia = arr(4, 3, KOV_TYPE_INT4), ib = arr(3, 5, KOV_TYPE_INT4),
              ic = arr(4, 5, KOV_TYPE_INT4);
  Refusal r = refused([&] { return KOV_mat_mult(ic, ia, ib, 0, 1); });
  EXPECT_TRUE(everywhere(r.rc == KOV_ERR_ARG_DTYPE)) << r.rc;
  for (KOV_array_t *x : {&a43, &b45, &c45, &c35, &d45, &a34, &b35, &c, &ia, &ib, &ic}) KOV_free(x);
}

TEST_F(MatMult, AddtoWithDTheSameAsC) {
  const Shape s{{31, 26}, 0, 1, 19};
  const Layout l{main_grid(), {4, 3}, {}};
  const Form &f = kForms[0];
  KOV_array_t a = declare(l, s.a(f), KOV_TYPE_REAL8), b = declare(l, s.b(f), KOV_TYPE_REAL8),
              c = declare(l, s.c, KOV_TYPE_REAL8);
  mm::fill(a, kSeedA);
  mm::fill(b, kSeedB);
  mm::fill(c, kSeedC);
  EXPECT_TRUE(everywhere(KOV_mat_mult_addto(c, a, b, c, 0, 1) == 0));
  EXPECT_EQ(movers::all_mismatches(wrong(c, reference(KOV_TYPE_REAL8, s, f), Variant::plain, s.k)),
            0);
  for (KOV_array_t *x : {&a, &b, &c}) KOV_free(x);
}

// Local elements of C that differ from base(n) + P (P by C's global
// linear index n) by more than the scaled tolerance of the type.
long wrong_from(KOV_array_t c, const std::vector<cd> &p, const std::function<cd(long)> &base, int k) {
  VRENK_descriptor_p d = desc(c);
  const double tol = (mm::is_single(d->type) ? 1e-5 : 1e-13) * 2 * k;
  long bad = 0;
  movers::for_each_local(d, [&](const long *g, unsigned char *e) {
    const long n = movers::linear(g, d->extents, d->rank);
    if (!(std::abs(mm::load(d->type, e) - (base(n) + p[n])) <= tol)) ++bad;
  });
  return bad;
}

// C given as A or as B: the product is that of the values C had on entry,
// for every form and variant (D a separate array or C itself).
TEST_F(MatMult, CGivenAsAnOperand) {
  const int n = 29;
  const Shape s{{n, n}, 0, 1, n};
  const Layout l{main_grid(), {5, 4}, {}};
  for (int type : {KOV_TYPE_REAL8, KOV_TYPE_CMPX8})
    for (const Form &f : kForms) {
      if ((f.h1 || f.h2) && !mm::is_complex(type)) continue;
      const std::vector<cd> p = reference(type, s, f);
      for (Variant v : kVariants)
        for (const bool c_is_a : {true, false})
          for (const bool d_is_c : {false, true}) {
            if (d_is_c && v != Variant::addto) continue;
            SCOPED_TRACE(std::string(movers::type_name(type)) + " " + f.name + variant_name(v) +
                         (c_is_a ? " C as A" : " C as B") + (d_is_c ? " D as C" : ""));
            const int c_seed = c_is_a ? kSeedA : kSeedB;
            KOV_array_t c = declare(l, s.c, type), other = declare(l, s.c, type), d = nullptr;
            mm::fill(c, c_seed);
            mm::fill(other, c_is_a ? kSeedB : kSeedA);
            KOV_array_t a = c_is_a ? c : other, b = c_is_a ? other : c;
            int rc = 0;
            if (v == Variant::addto) {
              d = d_is_c ? c : declare(l, s.c, type);
              if (!d_is_c) mm::fill(d, kSeedD);
              rc = f.addto(c, a, b, d, s.row, s.col);
            } else {
              rc = (v == Variant::plain ? f.plain : f.noadd)(c, a, b, s.row, s.col);
            }
            EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
            const auto base = [&](long i) {
              if (v == Variant::noadd) return cd(0);
              if (v == Variant::addto && !d_is_c) return mm::value(type, kSeedD, i);
              return mm::value(type, c_seed, i);
            };
            EXPECT_EQ(movers::all_mismatches(wrong_from(c, p, base, s.k)), 0);
            KOV_free(&c);
            KOV_free(&other);
            if (d && !d_is_c) KOV_free(&d);
          }
    }
}

// A D that does not fit C is refused with the code of the misfit, on every
// process, before it is copied: C keeps its values.
TEST_F(MatMult, AddtoRefusesADThatDoesNotFitC) {
  const Layout l{main_grid(), {}, {}};
  auto arr = [&](std::vector<int> extents, int type = KOV_TYPE_REAL8) {
    KOV_array_t x = declare(l, extents, type);
    mm::fill(x, kSeedD);
    return x;
  };
  KOV_array_t a = arr({4, 3}), b = arr({3, 5}), d35 = arr({3, 5}), d54 = arr({5, 4}),
              dsingle = arr({4, 5}, KOV_TYPE_REAL4), d3 = arr({4, 5, 1});
  struct Case {
    const char *what;
    KOV_array_t d;
    int code;
    const char *args;
  };
  const Case cases[] = {
      {"other rows", d35, KOV_ERR_MATCH_EXTENTS, "1, 4"},
      {"other extents", d54, KOV_ERR_MATCH_EXTENTS, "1, 4"},
      {"other type", dsingle, KOV_ERR_MATCH_DTYPE, "1, 4"},
      {"other rank", d3, KOV_ERR_MATCH_RANK, "1, 4"},
      {"null", nullptr, KOV_ERR_ARG_NULL, "4"},
  };
  for (const Case &k : cases)
    for (int level : {0, 2}) {
      SCOPED_TRACE(std::string(k.what) + " at level " + std::to_string(level));
      KOV_array_t c = arr({4, 5});
      mm::fill(c, kSeedC);
      EXPECT_EQ(KOV_set_safety(level), 0);
      kovtest::Capture err(2);
      const int rc = KOV_mat_mult_addto(c, a, b, k.d, 0, 1);
      const std::string text = err.text();
      EXPECT_EQ(KOV_set_safety(0), 0);
      EXPECT_TRUE(everywhere(rc == k.code)) << rc;
      if (level == 2)
        EXPECT_NE(text.find(std::string("for arguments ") + k.args + "\n"), std::string::npos) << text;
      else
        EXPECT_EQ(text, "");
      long changed = 0;
      movers::for_each_local(desc(c), [&](const long *g, unsigned char *e) {
        if (mm::load(KOV_TYPE_REAL8, e) != mm::value(KOV_TYPE_REAL8, kSeedC, movers::linear(g, desc(c)->extents, 2)))
          ++changed;
      });
      EXPECT_EQ(movers::all_mismatches(changed), 0);
      KOV_free(&c);
    }
  for (KOV_array_t *x : {&a, &b, &d35, &d54, &dsingle, &d3}) KOV_free(x);
}

// The engine each size and grid shape takes, by the kernels' call
// counts, with the product checked; on the first four processes.
TEST_F(MatMult, EngineFollowsSizesAndGridShape) {
  if (kovtest::world_size() < 4) GTEST_SKIP() << "needs four processes";
  struct Case {
    std::vector<int> grid;
    int m, n, mb, nb;
    long VRENK_matmult_engine_counts_t::*engine;
  };
  const Case cases[] = {
      {{2, 2}, 700, 700, 4, 4, &VRENK_matmult_engine_counts_t::pgemm},
      {{2, 2}, 800, 800, 4, 4, &VRENK_matmult_engine_counts_t::mnna},
      {{1, 4}, 1000, 1000, 4, 4, &VRENK_matmult_engine_counts_t::mnnb},
      {{4, 1}, 1000, 1000, 4, 4, &VRENK_matmult_engine_counts_t::mnna},
      {{2, 2}, 1000, 1000, 4, 4, &VRENK_matmult_engine_counts_t::mnna},
      {{2, 2}, 1000, 700, 4, 1000, &VRENK_matmult_engine_counts_t::mnna},
      {{1, 1}, 300, 300, 4, 4, &VRENK_matmult_engine_counts_t::serial},
  };
  const long VRENK_matmult_engine_counts_t::*all[] = {
      &VRENK_matmult_engine_counts_t::serial, &VRENK_matmult_engine_counts_t::pgemm,
      &VRENK_matmult_engine_counts_t::mnna, &VRENK_matmult_engine_counts_t::mnnb};
  const int me = kovtest::world_rank();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.grid[0]) + "x" + std::to_string(c.grid[1]) + " " +
                 std::to_string(c.m));
    const Shape s{{c.m, c.n}, 0, 1, 9};
    const Layout l{c.grid, {c.mb, c.nb}, {}};
    const Layout lk{c.grid, {c.mb, 4}, {}};
    KOV_array_t a = declare(lk, s.a(kForms[0]), KOV_TYPE_REAL8);
    KOV_array_t b = declare(Layout{c.grid, {4, c.nb}, {}}, s.b(kForms[0]), KOV_TYPE_REAL8);
    KOV_array_t cc = declare(l, s.c, KOV_TYPE_REAL8);
    mm::fill(a, kSeedA);
    mm::fill(b, kSeedB);
    mm::fill(cc, kSeedC);
    const VRENK_matmult_engine_counts_t before = VRENK_i_matmult_engine_counts();
    EXPECT_TRUE(everywhere(KOV_mat_mult(cc, a, b, 0, 1) == 0));
    const VRENK_matmult_engine_counts_t after = VRENK_i_matmult_engine_counts();
    const int in_grid = c.grid[0] * c.grid[1];
    for (auto e : all) {
      const long want = (me < in_grid && e == c.engine) ? 1 : 0;
      EXPECT_EQ(after.*e - before.*e, want);
    }
    EXPECT_EQ(movers::all_mismatches(
                  wrong(cc, reference(KOV_TYPE_REAL8, s, kForms[0]), Variant::plain, s.k)),
              0);
    for (KOV_array_t *x : {&a, &b, &cc}) KOV_free(x);
  }
}

// The cyclic multiply in both forms against p?gemm_ on the same
// block-cyclic layouts, with first blocks off the origin and blocks that
// divide no extent, on every grid shape the processes allow.
template <class T>
struct Mnn;
#define MM_MNN(L, T)                                                                             \
  template <>                                                                                    \
  struct Mnn<T> {                                                                                \
    static void nna(VRENK_MNN_ARGS(T)) {                                                         \
      p##L##mnna_(m, n, k, mb, nb, kb, alpha, a, lda, b, ldb, beta, c, ldc, rsrc, csrc, work,    \
                  iwork);                                                                        \
    }                                                                                            \
    static void nnb(VRENK_MNN_ARGS(T)) {                                                         \
      p##L##mnnb_(m, n, k, mb, nb, kb, alpha, a, lda, b, ldb, beta, c, ldc, rsrc, csrc, work,    \
                  iwork);                                                                        \
    }                                                                                            \
    static void gemm(const int *m, const int *n, const int *k, const T *alpha, const T *a,       \
                     const int *da, const T *b, const int *db, const T *beta, T *c,              \
                     const int *dc) {                                                            \
      const int one = 1;                                                                         \
      p##L##gemm_("N", "N", m, n, k, alpha, a, &one, &one, da, b, &one, &one, db, beta, c, &one, \
                  &one, dc);                                                                     \
    }                                                                                            \
  };
MM_MNN(s, float)
MM_MNN(d, double)
MM_MNN(c, KOV_cmpx8)
MM_MNN(z, KOV_cmpx16)
#undef MM_MNN

template <class T>
T scalar(cd v) {
  T x;
  unsigned char buf[16];
  mm::store(std::is_same_v<T, float>       ? KOV_TYPE_REAL4
            : std::is_same_v<T, double>    ? KOV_TYPE_REAL8
            : std::is_same_v<T, KOV_cmpx8> ? KOV_TYPE_CMPX8
                                           : KOV_TYPE_CMPX16,
            buf, v);
  std::memcpy(&x, buf, sizeof x);
  return x;
}

template <class T>
void cyclic_against_pgemm(int type, int P, int Q) {
  const int me = kovtest::world_rank();
  int ctxt = -1;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", P, Q);
  if (me >= P * Q) return;
  int nprow, npcol, myr, myc;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myr, &myc);
  const int M = 53, N = 47, K = 61, MB = 5, NB = 4, KB = 3, rsrc = P - 1, csrc = Q > 1 ? 1 : 0;
  // A local matrix of rows x cols in blocks br x bc, from the closed form.
  auto local = [&](int rows, int cols, int br, int bc, int seed, int *d, std::vector<T> &x) {
    const int lr = numroc_(&rows, &br, &myr, &rsrc, &P), lc = numroc_(&cols, &bc, &myc, &csrc, &Q);
    const int lld = std::max(1, lr);
    int info = 0;
    descinit_(d, &rows, &cols, &br, &bc, &rsrc, &csrc, &ctxt, &lld, &info);
    x.assign(static_cast<size_t>(lld) * std::max(1, lc), T{});
    for (int j = 0; j < lc; ++j)
      for (int i = 0; i < lr; ++i) {
        const long gi = (static_cast<long>(i / br) * P + (myr - rsrc + P) % P) * br + i % br;
        const long gj = (static_cast<long>(j / bc) * Q + (myc - csrc + Q) % Q) * bc + j % bc;
        x[i + static_cast<size_t>(j) * lld] = scalar<T>(mm::value(type, seed, gi + gj * rows));
      }
    return lld;
  };
  int da[9], db[9], dc[9];
  std::vector<T> a, b, c0, want, got;
  const int lda = local(M, K, MB, KB, kSeedA, da, a), ldb = local(K, N, KB, NB, kSeedB, db, b);
  const int ldc = local(M, N, MB, NB, kSeedC, dc, c0);
  const T alpha = scalar<T>(cd(0.5, -0.25)), beta = scalar<T>(cd(-2, 0.5));
  want = c0;
  Mnn<T>::gemm(&M, &N, &K, &alpha, a.data(), da, b.data(), db, &beta, want.data(), dc);
  const int L = std::lcm(P, Q), kblocks = (K + KB - 1) / KB, zero = 0;
  const long mp = numroc_(&M, &MB, &zero, &zero, &P), nq = numroc_(&N, &NB, &zero, &zero, &Q);
  int set = 1;
  pumma_i_ictxt_(&ctxt, &set);
  for (bool rows_first : {true, false}) {
    const long x = rows_first ? (kblocks + L - 1) / L : (kblocks + Q - 1) / Q;
    const long y = rows_first ? (kblocks + P - 1) / P : (kblocks + L - 1) / L;
    std::vector<T> work(static_cast<size_t>(KB * (mp * x + nq * y)) + 1);
    std::vector<int> iwork(std::min(P, Q));
    got = c0;
    (rows_first ? Mnn<T>::nna : Mnn<T>::nnb)(&M, &N, &K, &MB, &NB, &KB, &alpha, a.data(), &lda,
                                             b.data(), &ldb, &beta, got.data(), &ldc, &rsrc, &csrc,
                                             work.data(), iwork.data());
    long bad = 0;
    const double tol = (mm::is_single(type) ? 1e-5 : 1e-13) * 4 * K;
    for (size_t i = 0; i < got.size(); ++i) {
      cd g = mm::load(type, reinterpret_cast<const unsigned char *>(&got[i]));
      cd w = mm::load(type, reinterpret_cast<const unsigned char *>(&want[i]));
      if (!(std::abs(g - w) <= tol)) ++bad;
    }
    EXPECT_EQ(bad, 0) << (rows_first ? "nna " : "nnb ") << P << "x" << Q << " "
                      << movers::type_name(type);
  }
  Cblacs_gridexit(ctxt);
}

TEST_F(MatMult, CyclicMultiplyAgreesWithPgemm) {
  const int p = kovtest::world_size();
  for (int P = 1; P <= p; ++P)
    for (int Q = 1; P * Q <= p; ++Q) {
      if (P * Q < p - 1 && P * Q != 1) continue;  // the shapes that fill (nearly) all processes
      cyclic_against_pgemm<float>(KOV_TYPE_REAL4, P, Q);
      cyclic_against_pgemm<double>(KOV_TYPE_REAL8, P, Q);
      cyclic_against_pgemm<KOV_cmpx8>(KOV_TYPE_CMPX8, P, Q);
      cyclic_against_pgemm<KOV_cmpx16>(KOV_TYPE_CMPX16, P, Q);
    }
}

TEST(GemmHooks, SubtractUpdateTakesTheTunedKernel) {
  const int m = 6, n = 9, k = 12;
  std::vector<double> a(m * k), b(k * n), c0(m * n);
  for (size_t i = 0; i < a.size(); ++i)
    a[i] = mm::value(KOV_TYPE_REAL8, 1, static_cast<long>(i)).real();
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = mm::value(KOV_TYPE_REAL8, 2, static_cast<long>(i)).real();
  for (size_t i = 0; i < c0.size(); ++i)
    c0[i] = mm::value(KOV_TYPE_REAL8, 3, static_cast<long>(i)).real();
  struct Case {
    const char *ta;
    double alpha, beta;
    long blas_calls;
  };
  const Case cases[] = {
      {"N", -1.0, 1.0, 0},          {"n", -1.0 + 5e-11, 1.0 - 5e-11, 0},
      {"N", -1.0000000001, 1.0, 1}, {"N", 1e-10 - 1.0, 1.0, 1},
      {"N", -1.0, 1.0000000001, 1}, {"N", -1.0, 1.0 - 1e-10, 1},
      {"T", -1.0, 1.0, 1},          {"N", 1.0, 1.0, 1},
      {"N", NAN, 1.0, 1},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(std::string(cs.ta) + " " + std::to_string(cs.alpha) + " " +
                 std::to_string(cs.beta));
    std::vector<double> c = c0, want(m * n);
    const long before = dgemm_calls;
    const int lda = (*cs.ta == 'T') ? k : m;
    dgemm_ctrl_(cs.ta, "N", &m, &n, &k, &cs.alpha, a.data(), &lda, b.data(), &k, &cs.beta, c.data(),
                &m, 1, 1);
    EXPECT_EQ(dgemm_calls - before, cs.blas_calls);
    if (std::isnan(cs.alpha)) continue;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) {
        double s = 0;
        for (int p = 0; p < k; ++p)
          s += (*cs.ta == 'T' ? a[p + static_cast<size_t>(i) * k]
                              : a[i + static_cast<size_t>(p) * m]) *
               b[p + static_cast<size_t>(j) * k];
        // The tuned kernel subtracts A B whatever alpha and beta within
        // their bounds.
        want[i + j * m] =
            cs.blas_calls ? cs.alpha * s + cs.beta * c0[i + j * m] : c0[i + j * m] - s;
      }
    for (int i = 0; i < m * n; ++i) EXPECT_NEAR(c[i], want[i], 1e-12) << i;
  }
  const float fa = 2, fb = 3, one = 1;
  float fc = 1;
  const int i1 = 1;
  const long before = sgemm_calls;
  sgemm_ctrl_("N", "N", &i1, &i1, &i1, &one, &fa, &i1, &fb, &i1, &one, &fc, &i1, 1, 1);
  EXPECT_EQ(sgemm_calls - before, 1);
  EXPECT_EQ(fc, 7.0f);
}

}  // namespace
