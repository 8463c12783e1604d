// Every public routine of the library against the entry road: at safety
// level 5 a call with valid arguments barriers once on entry and once on
// exit of its scope (and at lower levels not at all, beyond what its work
// does), a bad argument prints nothing at level 0 and its one report at the
// levels above, and no exported name escapes the table unless it is named
// below as a routine that opens no scope. Every KOV_ routine the public
// header declares has a row (the list the build reads from the header).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <elf.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "mpi_counters.h"
#include "public_header_routines.h"
#include "test_support.h"
#include "vrenk_desc.h"
#include "vrenk_proc_grid.h"
#include "vrenk_thread_comm.h"
#include "vrenk_timers.h"
#include "vrenk_trans.h"
#include "vrenk_types.h"

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

constexpr int kRows = 5, kCols = 7;

// The safety level the calls of a row run at.
int current_level = 0;

// What each row works on, declared afresh before the call so that a row
// never sees what another did. The arrays hold zeros: at level 5 new
// storage holds NaNs, which the scans of the copies would warn about.
struct Operands {
  KOV_array_t a = nullptr, b = nullptr, cube = nullptr, spare = nullptr, made = nullptr, line = nullptr,
              solo = nullptr, spare2 = nullptr;
  KOV_pgrid_t grid = nullptr, made_grid = nullptr;
  int extents[2] = {kRows, kCols};
  int lower[2] = {0, 0}, upper[2] = {kRows - 1, kCols - 1}, end[2] = {kRows, kCols};
  int stride[2] = {1, 1}, zero_stride[2] = {1, 0};
  int desc[9] = {};
  int type = 0;
  void *address = nullptr;
  double seconds = 0;

  Operands() {
    int cube_extents[3] = {3, 2, 2};
    EXPECT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare(&b, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare(&spare, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare(&cube, 3, cube_extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare(&line, 1, &extents[1], KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_zero_elements(a), 0);
    EXPECT_EQ(KOV_zero_elements(b), 0);
    // One more link on a's grid, for the row that drops one; the grids go
    // at shut-down.
    int shape[2] = {1, kovtest::world_size()};
    EXPECT_EQ(KOV_set_process_grid(&grid, 2, 2, shape, 0, nullptr), 0);
    EXPECT_EQ(KOV_to_ScaLAPACK_desc(a, desc, &type, &address), 0);
    VRENK_timerInit(10);
  }
  ~Operands() {
    std::remove(path.c_str());
    for (KOV_array_t *x : {&a, &b, &cube, &spare, &made, &line, &solo, &spare2}) {
      if (*x) {
        EXPECT_EQ(KOV_free(x), 0);
      }
    }
    if (made_grid) {
      EXPECT_EQ(KOV_free_process_grid(&made_grid), 0);
    }
  }
  // A scratch file of this process's own, and one holding a's zeros.
  std::string path = "/tmp/kov_entry_rows." + std::to_string(getpid());
  const char *file() { return path.c_str(); }
  const char *zeros_file() {
    std::vector<double> zeros(kRows * kCols, 0.0);
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(zeros.data(), sizeof(double), zeros.size(), f);
      std::fclose(f);
    }
    return path.c_str();
  }
  // fn on a 1 x 1 matrix holding 4, declared without a scope of its own.
  int cholesky(int (*fn)(KOV_array_t, int, int)) {
    if (!made) {
      int one[2] = {1, 1};
      VRENK_declare(&made, 2, one, KOV_TYPE_REAL8, nullptr);
      auto *d = static_cast<VRENK_descriptor_p>(made);
      if (d->local_data_address) *static_cast<double *>(d->local_data_address) = 4.0;
    }
    return fn(made, 0, 1);
  }
  // An identity matrix (or stack) held by process 0 alone, declared
  // without a scope of its own; the grid goes at shut-down.
  KOV_array_t on_process_0(std::vector<int> extents) {
    const int r = static_cast<int>(extents.size());
    std::vector<int> ones(r, 1);
    VRENK_procgrid_desc_p g = VRENK_set_procgrid_desc(r, VRENK_MAJOR_COLUMN, ones.data());
    EXPECT_EQ(KOV_i_declare_detailed(&solo, nullptr, r, extents.data(), KOV_TYPE_REAL8, nullptr, nullptr, nullptr, g,
                                     KOV_USE_MALLOC),
              0);
    auto *d = static_cast<VRENK_descriptor_p>(solo);
    // The identity on the first two axes, one matrix per index of the others.
    int count = 1;
    for (int k = 2; k < r; ++k) count *= extents[k];
    if (auto *x = static_cast<double *>(d->local_data_address)) {
      std::fill(x, x + extents[0] * extents[0] * count, 0.0);
      for (int k = 0; k < count; ++k)
        for (int i = 0; i < extents[0]; ++i) x[i + i * extents[0] + k * extents[0] * extents[0]] = 1.0;
    }
    return solo;
  }
  // The cube's three 2 x 2 matrices along axes 1 and 2 set to the regular
  // matrix (4 1; 2 5), through its local storage and its global index.
  void fill_regular_cube() {
    auto *d = static_cast<VRENK_descriptor_p>(cube);
    const int s0 = d->subgrid_sizes[0], s1 = d->subgrid_sizes[1], s2 = d->subgrid_sizes[2];
    auto *p = static_cast<double *>(d->local_data_address);
    if (!p) return;
    // Axes 0 and 1 are held whole; axis 2 is the distributed last axis.
    const double m[2][2] = {{4, 1}, {2, 5}};
    VRENK_procgrid_desc_p g = d->procgrid_descriptor;
    const int P = g->grid_extents[2], c = g->grid_coor[2], nb = d->block_sizes[2];
    for (int l2 = 0; l2 < s2; ++l2) {
      const int j = nb * (P * (l2 / nb) + (P + c - d->block_start[2]) % P) + l2 % nb;
      for (int l1 = 0; l1 < s1; ++l1)
        for (int l0 = 0; l0 < s0; ++l0) p[l0 + s0 * (l1 + s1 * l2)] = m[l1][j];
    }
  }
  // fn on a while its descriptor holds an element type no array can have.
  int with_bad_type(int (*fn)(KOV_array_t)) {
    auto *d = static_cast<VRENK_descriptor_p>(a);
    d->type = static_cast<KOV_data_type>(3);
    const int rc = fn(a);
    d->type = KOV_TYPE_REAL8;
    return rc;
  }
};

using Call = std::function<int(Operands &)>;

// The scopes of the iterative eigen row's valid call: its own, and those of
// the nested products, copies, element stores, declarations and fill (12
// rows divide evenly at every process count the test runs at, so every
// process holds rows and the count does not change).
constexpr int kEigenIterScopes = 25;

struct Row {
  const char *name;  // the exported name
  int scopes;        // safety scopes a valid call opens, two barriers each at level 5
  int work;          // barriers its work makes at every level
  Call valid;
  Call bad;            // null: no argument the routine can refuse
  int bad_code;        // what the bad call returns
  const char *report;  // its report above level 0, "scope|CODE[|positions]", or "" for none
};

// The inner-product rows: a dense array cleared without a scope of its
// own, and complex operands made and freed around one call by the
// declarations that open none.
KOV_array_t zeroed(KOV_array_t a) {
  VRENK_i_zero_elements(static_cast<VRENK_descriptor_p>(a));
  return a;
}

double complex_scalars[4] = {};

// The sparse rows: integer index arrays of zeros declared without a scope
// of their own, a coordinate matrix over them and o.line's values, then
// use(&matrix); whatever use leaves is freed without a scope.
template <class F>
int with_sparse(Operands &o, F &&use, int stype = KOV_SPARSE_COO) {
  int n = kCols;
  KOV_array_t rows = nullptr, cols = nullptr, A = nullptr;
  VRENK_declare(&rows, 1, &n, KOV_TYPE_INT4, nullptr);
  VRENK_declare(&cols, 1, &n, KOV_TYPE_INT4, nullptr);
  zeroed(rows);
  zeroed(cols);
  int rc = KOV_declare_sparse(&A, stype, 1, 1, rows, cols, o.line);
  if (rc == 0) rc = use(&A);
  if (A) KOV_free_sparse(&A);
  VRENK_free(&rows);
  VRENK_free(&cols);
  return rc;
}


// A sparse matrix file of this process's own.
std::string sparse_file_name() { return "/tmp/kov_conformance_sparse_" + std::to_string(getpid()); }

// The sparse product of a 1 x 1 matrix with vectors of one element of
// type, declared and freed without a scope.
int spmv_on(KOV_array_t A, int type) {
  int one = 1;
  KOV_array_t x = nullptr, y = nullptr;
  VRENK_declare(&x, 1, &one, type, nullptr);
  VRENK_declare(&y, 1, &one, type, nullptr);
  zeroed(x);
  const int rc = KOV_matvec_sparse(y, A, x);
  VRENK_free(&x);
  VRENK_free(&y);
  return rc;
}

// The direct solve's rows: a 1 x 1 coordinate matrix holding 2 (its
// declaration's scope) and a one-element right-hand side declared without
// a scope; phase 1 solves and registers a setup, which the valid calls
// free again.
int sparse_solve_on(int phase, bool free_after) {
  int one = 1;
  KOV_array_t rows = nullptr, cols = nullptr, vals = nullptr, b = nullptr, A = nullptr;
  VRENK_declare(&rows, 1, &one, KOV_TYPE_INT4, nullptr);
  VRENK_declare(&cols, 1, &one, KOV_TYPE_INT4, nullptr);
  VRENK_declare(&vals, 1, &one, KOV_TYPE_REAL8, nullptr);
  VRENK_declare(&b, 1, &one, KOV_TYPE_REAL8, nullptr);
  zeroed(rows);
  zeroed(cols);
  for (KOV_array_t x : {vals, b})
    if (void *p = static_cast<VRENK_descriptor_p>(x)->local_data_address) *static_cast<double *>(p) = 2.0;
  int rc = KOV_declare_sparse(&A, KOV_SPARSE_COO, 1, 1, rows, cols, vals);
  int options[4] = {phase, 0, 0, 0}, id = phase == 1 ? 0 : 1 << 30;
  if (rc == 0) rc = KOV_sparse_solve(A, b, options, nullptr, &id);
  if (rc == 0 && free_after) rc = KOV_sparse_solve_free(id);
  if (A) KOV_free_sparse(&A);
  for (KOV_array_t *x : {&rows, &cols, &vals, &b}) VRENK_free(x);
  return rc;
}

// Richardson with preconditioner pc on a 1 x 1 matrix and one-element
// vectors of zeros, declared and freed without a scope.
int iter_solve_on(KOV_array_t A, int pc) {
  int one = 1;
  KOV_array_t b = nullptr, x = nullptr;
  VRENK_declare(&b, 1, &one, KOV_TYPE_REAL8, nullptr);
  VRENK_declare(&x, 1, &one, KOV_TYPE_REAL8, nullptr);
  zeroed(b);
  int iparm[6] = {KOV_richardson, pc, 0, 0, 0, 1};
  double rparm[2] = {0, 0};
  const int rc = KOV_gen_iter_solve(A, b, x, iparm, rparm);
  VRENK_free(&b);
  VRENK_free(&x);
  return rc;
}

// The linear-programming rows: min x subject to x = 2 (a 1 x 1 coordinate
// matrix holding 1, its declaration's scope) with dense operands declared
// without a scope; the bad call passes a dense array as the matrix.
int lp_sparse_on(bool sparse_matrix) {
  int one = 1;
  KOV_array_t rows = nullptr, cols = nullptr, vals = nullptr, b = nullptr, c = nullptr, x = nullptr, A = nullptr;
  VRENK_declare(&rows, 1, &one, KOV_TYPE_INT4, nullptr);
  VRENK_declare(&cols, 1, &one, KOV_TYPE_INT4, nullptr);
  for (KOV_array_t *a : {&vals, &b, &c, &x}) VRENK_declare(a, 1, &one, KOV_TYPE_REAL8, nullptr);
  zeroed(rows);
  zeroed(cols);
  const double put[3] = {1.0, 2.0, 1.0};
  KOV_array_t filled[3] = {vals, b, c};
  for (int k = 0; k < 3; ++k)
    if (void *p = static_cast<VRENK_descriptor_p>(filled[k])->local_data_address)
      *static_cast<double *>(p) = put[k];
  int rc = sparse_matrix ? KOV_declare_sparse(&A, KOV_SPARSE_COO, 1, 1, rows, cols, vals) : 0;
  int iterations = 0;
  double tolerance = 1e-8;
  if (rc == 0) rc = KOV_lp_sparse(c, sparse_matrix ? A : b, b, x, nullptr, nullptr, &iterations, &tolerance, nullptr);
  if (A) KOV_free_sparse(&A);
  for (KOV_array_t *a : {&rows, &cols, &vals, &b, &c, &x}) VRENK_free(a);
  return rc;
}

// The quadratic programming rows: min x'x/2 + c'x over three variables in
// [-1, 1] with one dense equality (A_eq and the vectors declared without
// a scope); the tolerance lies above the random start's mu, so the call
// stops at its first iteration. The bad call gives neither matrix.
int qp_on(bool with_matrix) {
  int n = 3, one = 1, shape[2] = {1, 3};
  KOV_array_t a = nullptr, b = nullptr, c = nullptr, l = nullptr, u = nullptr, x = nullptr;
  VRENK_declare(&a, 2, shape, KOV_TYPE_REAL8, nullptr);
  VRENK_declare(&b, 1, &one, KOV_TYPE_REAL8, nullptr);
  for (KOV_array_t *v : {&c, &l, &u, &x}) VRENK_declare(v, 1, &n, KOV_TYPE_REAL8, nullptr);
  for (KOV_array_t v : {a, b, c, l, u, x}) zeroed(v);
  int iterations = 5;
  double tolerance = 1e6;
  const int rc = KOV_qp(with_matrix ? a : nullptr, nullptr, nullptr, c, b, nullptr, l, u, x, &iterations,
                        &tolerance, nullptr);
  for (KOV_array_t *v : {&a, &b, &c, &l, &u, &x}) VRENK_free(v);
  return rc;
}

template <class F>
int with_complex_line(F &&f) {
  int n = kCols;
  KOV_array_t z = nullptr;
  VRENK_declare(&z, 1, &n, KOV_TYPE_CMPX16, nullptr);
  const int rc = f(zeroed(z));
  VRENK_free(&z);
  return rc;
}

template <class F>
int with_complex_matrix(F &&f) {
  int ext[2] = {kRows, kCols}, n = kCols;
  KOV_array_t z = nullptr, c = nullptr;
  VRENK_declare(&z, 2, ext, KOV_TYPE_CMPX16, nullptr);
  VRENK_declare(&c, 1, &n, KOV_TYPE_CMPX16, nullptr);
  const int rc = f(zeroed(z), zeroed(c));
  VRENK_free(&z);
  VRENK_free(&c);
  return rc;
}

// Matrix multiply: a product of zeros of the form's shapes (C and D 5 x 7,
// inner extent 3), declared for the call; the complex forms on complex
// arrays.
using MatMultCall = std::function<int(KOV_array_t, KOV_array_t, KOV_array_t, KOV_array_t)>;
int mat_mult_product(int t1, int t2, int type, const MatMultCall &call) {
  int ce[2] = {kRows, kCols}, ae[2] = {t1 ? 3 : kRows, t1 ? kRows : 3},
      be[2] = {t2 ? kCols : 3, t2 ? 3 : kCols};
  // Declared, zeroed and freed by the internal routines, which open no
  // scope of their own.
  KOV_array_t c = nullptr, d = nullptr, a = nullptr, b = nullptr;
  EXPECT_EQ(VRENK_declare(&c, 2, ce, type, nullptr), 0);
  EXPECT_EQ(VRENK_declare(&d, 2, ce, type, nullptr), 0);
  EXPECT_EQ(VRENK_declare(&a, 2, ae, type, nullptr), 0);
  EXPECT_EQ(VRENK_declare(&b, 2, be, type, nullptr), 0);
  for (KOV_array_t x : {c, d, a, b})
    EXPECT_EQ(VRENK_i_zero_elements(static_cast<VRENK_descriptor_p>(x)), 0);
  const int rc = call(c, a, b, d);
  for (KOV_array_t *x : {&c, &d, &a, &b}) EXPECT_EQ(VRENK_free(x), 0);
  return rc;
}

// The three entries of one multiply form: a valid product, and equal axes.
// clang-format off
#define KOV_MAT_MULT_ROWS(s, t1, t2, type)                                                \
  {"KOV_mat_mult" #s, 1, 0,                                                               \
   [](Operands &) {                                                                       \
     return mat_mult_product(t1, t2, type, [](auto c, auto a, auto b, auto) {             \
       return KOV_mat_mult##s(c, a, b, 0, 1);                                             \
     });                                                                                  \
   },                                                                                     \
   [](Operands &o) { return KOV_mat_mult##s(o.a, o.a, o.b, 1, 1); },                      \
   KOV_ERR_ARG_AXISNUM, "KOV_mat_mult|KOV_ERR_ARG_AXISNUM|4, 5"},                         \
  {"KOV_mat_mult" #s "_noadd", 1, 0,                                                      \
   [](Operands &) {                                                                       \
     return mat_mult_product(t1, t2, type, [](auto c, auto a, auto b, auto) {             \
       return KOV_mat_mult##s##_noadd(c, a, b, 0, 1);                                     \
     });                                                                                  \
   },                                                                                     \
   [](Operands &o) { return KOV_mat_mult##s##_noadd(o.a, o.a, o.b, 0, 0); },              \
   KOV_ERR_ARG_AXISNUM, "KOV_mat_mult|KOV_ERR_ARG_AXISNUM|4, 5"},                         \
  {"KOV_mat_mult" #s "_addto", 1, 0,                                                      \
   [](Operands &) {                                                                       \
     return mat_mult_product(t1, t2, type, [](auto c, auto a, auto b, auto d) {           \
       return KOV_mat_mult##s##_addto(c, a, b, d, 0, 1);                                  \
     });                                                                                  \
   },                                                                                     \
   [](Operands &o) { return KOV_mat_mult##s##_addto(o.a, o.a, o.b, o.b, 1, 1); },         \
   KOV_ERR_ARG_AXISNUM, "KOV_mat_mult|KOV_ERR_ARG_AXISNUM|5, 6"}
// clang-format on

// Matrix-vector multiply and outer product: zero operands of one element
// type, a 5 x 7 matrix and vectors of 5 and 7, held whole by process 0 over
// storage of the test's own and made once (no scope opens for them).
struct ProductOperands {
  KOV_array_t a = nullptr, five = nullptr, seven = nullptr;
};
const ProductOperands &product_operands(int type) {
  static KOV_cmpx16 storage[2][kRows * kCols + kRows + kCols] = {};
  static ProductOperands made[2];
  const int k = type == KOV_TYPE_REAL8 ? 0 : 1;
  ProductOperands &p = made[k];
  if (!p.a) {
    int ext[2] = {kRows, kCols}, starts[2] = {0, 0}, one[2] = {1, 1};
    KOV_cmpx16 *s = storage[k];
    p.a = KOV_DefineArray(s, 2, type, ext, ext, starts, one);
    p.five = KOV_DefineArray(s + kRows * kCols, 1, type, &ext[0], &ext[0], starts, one);
    p.seven = KOV_DefineArray(s + kRows * kCols + kRows, 1, type, &ext[1], &ext[1], starts, one);
  }
  return p;
}

// Banded and tridiagonal solvers: an array held by process 0 alone with
// every element v, declared without a scope of its own into *slot; the
// grid goes at shut-down.
KOV_array_t filled_on_process_0(KOV_array_t *slot, std::vector<int> extents, double v) {
  const int r = static_cast<int>(extents.size());
  std::vector<int> ones(r, 1);
  VRENK_procgrid_desc_p g = VRENK_set_procgrid_desc(r, VRENK_MAJOR_COLUMN, ones.data());
  EXPECT_EQ(KOV_i_declare_detailed(slot, nullptr, r, extents.data(), KOV_TYPE_REAL8, nullptr, nullptr, nullptr, g,
                                   KOV_USE_MALLOC),
            0);
  auto *d = static_cast<VRENK_descriptor_p>(*slot);
  long n = 1;
  for (int e : extents) n *= e;
  if (auto *x = static_cast<double *>(d->local_data_address)) std::fill(x, x + n, v);
  return *slot;
}

// The complex FFT rows: a double complex vector of 8 held by process 0,
// declared without a scope of its own into *slot (zeros); the setup of a
// one-process array opens no further scope, and a whole transform of it
// opens one nested KOV_fft_detailed scope per axis.
KOV_array_t complex_on_process_0(KOV_array_t *slot) {
  int one = 1, n = 8;
  VRENK_procgrid_desc_p g = VRENK_set_procgrid_desc(1, VRENK_MAJOR_COLUMN, &one);
  EXPECT_EQ(KOV_i_declare_detailed(slot, nullptr, 1, &n, KOV_TYPE_CMPX16, nullptr, nullptr, nullptr, g,
                                   KOV_USE_MALLOC),
            0);
  auto *d = static_cast<VRENK_descriptor_p>(*slot);
  if (auto *x = static_cast<KOV_cmpx16 *>(d->local_data_address)) std::fill(x, x + n, KOV_cmpx16{0, 0});
  return *slot;
}

// fn(a, id) between a setup of a and its free.
int with_fft_setup(KOV_array_t a, const std::function<int(KOV_array_t, int)> &fn) {
  int id = -1;
  if (KOV_fft_setup(a, &id) != 0) return -1;
  const int rc = fn(a, id);
  return KOV_fft_free_setup(id) == 0 ? rc : -1;
}

// The sort rows: an int4 grade array held by process 0, declared without
// a scope of its own.
KOV_array_t grade_on_process_0(KOV_array_t *slot, std::vector<int> extents) {
  const int r = static_cast<int>(extents.size());
  std::vector<int> ones(r, 1);
  VRENK_procgrid_desc_p g = VRENK_set_procgrid_desc(r, VRENK_MAJOR_COLUMN, ones.data());
  EXPECT_EQ(KOV_i_declare_detailed(slot, nullptr, r, extents.data(), KOV_TYPE_INT4, nullptr, nullptr, nullptr, g,
                                   KOV_USE_MALLOC),
            0);
  return *slot;
}

// Real FFTs: transform(solo, id) with a setup of a vector of 4 on
// process 0, made and freed around it.
int with_real_fft_setup(Operands &o, int (*transform)(KOV_array_t, int)) {
  int id = 0;
  KOV_rc_fft_setup(filled_on_process_0(&o.solo, {4}, 1.0), &id);
  const int rc = transform(o.solo, id);
  return KOV_rc_fft_free_setup(id) == 0 ? rc : -1;
}

// A factored tridiagonal system of order 2 P on process 0; its id.
int trid_factored(Operands &o) {
  const int n = 2 * kovtest::world_size();
  int id = 0;
  KOV_gen_trid_factor(filled_on_process_0(&o.solo, {n}, 4.0), filled_on_process_0(&o.spare2, {n}, 1.0),
                      filled_on_process_0(&o.made, {n}, 1.0), &id, 0);
  return id;
}

// Option pricing: a 4-point mesh over 2 steps on process 0's result array
// (every result the same array); payoff 12 is refused at argument 10 (the
// one-coordinate entry) and 0 at argument 12 (the average-rate one).
int fin_fd_1d(Operands &o, int payoff) {
  double expiry = 1, tol = 1e-8;
  int limit = 100;
  KOV_array_t *r = &o.spare2;
  filled_on_process_0(r, {4}, 0.0);
  return KOV_fin_fd_1D(100, 0.05, 0, 0.2, &expiry, 1, nullptr, 0, nullptr, payoff, 0, 0, 0, 50, 200, 4, 2, &tol,
                       &limit, r, r, r, r, r, r, r);
}

int fin_fd_2d(Operands &o, int payoff) {
  double expiry = 1, sample = 1, tol = 1e-8, lo[2] = {50, 50}, hi[2] = {200, 200};
  int limit = 100, points[2] = {4, 2};
  KOV_array_t *r = &o.spare2;
  filled_on_process_0(r, {4}, 0.0);
  return KOV_fin_fd_2D(100, 0.05, 0, 0.2, &expiry, 1, nullptr, 0, nullptr, &sample, 1, payoff, 0, 0, 0, lo, hi,
                       points, 2, &tol, &limit, r, r, r, r, r, r, r);
}

// A factored diagonal band (kl = ku = 0) of order 3 on process 0; its id.
int band_factored(Operands &o) {
  int id = 0;
  KOV_gen_band_factor(filled_on_process_0(&o.solo, {1, 3}, 4.0), 0, 0, &id, 0, 1);
  return id;
}

// Convolutions: double vectors of 4 (A, C) and 2 (B) on process 0;
// run(a, b, c, id) between a setup of op and its free (conv_setup and
// conv_free_setup, each with the real FFT's nested setup or free).
int with_conv_setup(Operands &o, const std::function<int(KOV_array_t, KOV_array_t, KOV_array_t, int)> &run) {
  KOV_array_t a = filled_on_process_0(&o.solo, {4}, 1.0), b = filled_on_process_0(&o.made, {2}, 1.0),
              c = filled_on_process_0(&o.spare2, {4}, 0.0);
  int id = -1;
  if (KOV_conv_setup(a, b, c, &id) != 0) return -1;
  const int rc = run(a, b, c, id);
  return KOV_conv_free_setup(id) == 0 ? rc : -1;
}

// The same setup, freed by free.
int conv_setup_freed_by(Operands &o, int (*free)(int)) {
  int id = -1;
  if (KOV_conv_setup(filled_on_process_0(&o.solo, {4}, 1.0), filled_on_process_0(&o.made, {2}, 1.0),
                     filled_on_process_0(&o.spare2, {4}, 0.0), &id) != 0)
    return -1;
  return free(id);
}

const std::vector<Row> &rows() {
  static const std::vector<Row> table = {
      // On a running library: nothing to do, no scope.
      {"KOV_init", 0, 0, [](Operands &) { return KOV_init(); }, nullptr, 0, ""},
      {"KOV_get_safety", 0, 0, [](Operands &) { return KOV_get_safety() == current_level ? 0 : -1; }, nullptr, 0,
       ""},
      // The section transfer barriers three times itself.
      {"KOV_ast", 1, 3,
       [](Operands &o) { return KOV_ast(o.a, o.b, o.lower, o.end, o.stride, o.lower, o.end, o.stride, nullptr); },
       [](Operands &o) {
         return KOV_ast(o.a, o.b, o.lower, o.end, o.zero_stride, o.lower, o.end, o.stride, nullptr);
       },
       KOV_ERR_INDX_INVALID, ""},
      // The element-wise operations return their codes unreported; the
      // array-scalar operation and its core ask the element type through
      // the attribute query, which opens a scope of its own.
      {"KOV_array_op2", 1, 0, [](Operands &o) { return KOV_array_op2(o.a, o.b, KOV_OP_PLUS); },
       [](Operands &o) { return KOV_array_op2(o.a, o.cube, KOV_OP_PLUS); }, KOV_ERR_MATCH_RANK, ""},
      {"VRENK_array_op2", 0, 0, [](Operands &o) { return VRENK_array_op2(o.a, o.b, KOV_OP_MINUS); },
       [](Operands &o) { return VRENK_array_op2(o.a, o.b, KOV_OP_SUM); }, KOV_ERR_ARG_OP, ""},
      {"KOV_array_scalar_op2", 2, 0,
       [](Operands &o) { return KOV_array_scalar_op2(o.a, &o.seconds, KOV_OP_PLUS); },
       [](Operands &o) { return KOV_array_scalar_op2(o.a, &o.seconds, KOV_OP_MAX); }, KOV_ERR_ARG_OP, ""},
      {"VRENK_array_scalar_op2", 1, 0,
       [](Operands &o) { return VRENK_array_scalar_op2(o.a, &o.seconds, KOV_OP_MUL); },
       [](Operands &o) { return VRENK_array_scalar_op2(o.a, &o.seconds, 0); }, KOV_ERR_ARG_OP, ""},
      {"KOV_array_op1", 1, 0, [](Operands &o) { return KOV_array_op1(o.a, KOV_OP_MINUS); },
       [](Operands &o) { return KOV_array_op1(o.a, KOV_OP_LOG); }, KOV_ERR_ARG_OP, ""},
      {"KOV_reduce", 1, 0, [](Operands &o) { return KOV_reduce(o.a, KOV_OP_SUM, &o.seconds); },
       [](Operands &o) { return KOV_reduce(o.a, KOV_OP_CMUL, &o.seconds); }, KOV_ERR_ARG_OP,
       "KOV_reduce|KOV_ERR_ARG_OP"},
      {"VRENK_reduce", 0, 0, [](Operands &o) { return VRENK_reduce(o.a, KOV_OP_MAX, &o.seconds); },
       [](Operands &o) { return VRENK_reduce(o.a, KOV_OP_MUL, &o.seconds); }, KOV_ERR_ARG_OP, ""},
      {"KOV_reduce_axis", 1, 0, [](Operands &o) { return KOV_reduce_axis(o.a, KOV_OP_SUM, 0, o.line); },
       [](Operands &o) { return KOV_reduce_axis(o.a, KOV_OP_SUM, 2, o.line); }, KOV_ERR_ARG_AXISNUM,
       "KOV_reduce_axis|KOV_ERR_ARG_AXISNUM|3"},
      {"KOV_copy_array", 1, 0, [](Operands &o) { return KOV_copy_array(o.a, o.b); },
       [](Operands &o) { return KOV_copy_array(o.a, o.cube); }, KOV_ERR_MATCH_RANK,
       "KOV_copy_array|KOV_ERR_MATCH_RANK"},
      {"KOV_copy_array_detailed", 1, 3,  // through the section transfer
       [](Operands &o) {
         return KOV_copy_array_detailed(o.a, o.b, o.lower, o.upper, o.stride, o.lower, o.upper, o.stride, nullptr);
       },
       [](Operands &o) {
         return KOV_copy_array_detailed(o.a, o.b, o.lower, o.upper, o.zero_stride, o.lower, o.upper, o.stride,
                                        nullptr);
       },
       KOV_ERR_INDX_INVALID, "KOV_copy_array_detailed|KOV_ERR_INDX_INVALID"},
      {"KOV_cshift", 1, 0, [](Operands &o) { return KOV_cshift(o.a, 1, -1); },
       [](Operands &o) { return KOV_cshift(o.a, 2, 1); }, KOV_ERR_ARG_AXISNUM,
       "KOV_cshift|KOV_ERR_ARG_AXISNUM|2"},
      // Sparse matrices: a coordinate matrix of kCols entries at (0, 0)
      // over o.line's values; the release opens no scope of its own (its
      // row's one scope is the declaration of what it frees).
      {"KOV_declare_sparse", 1, 0, [](Operands &o) { return with_sparse(o, [](KOV_array_t *) { return 0; }); },
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *) { return 0; }, KOV_SPARSE_VBR);
       },
       KOV_ERR_SPARSE_FORMAT, "KOV_declare_sparse|KOV_ERR_SPARSE_FORMAT|2"},
      {"KOV_free_sparse", 1, 0, [](Operands &o) { return with_sparse(o, KOV_free_sparse); },
       [](Operands &) { return KOV_free_sparse(nullptr); }, KOV_ERR_ARG_NULL, ""},
      // The sparse product on that matrix with one-element vectors of its
      // type; an integer matrix has no kernel and answers 12 with one
      // report (a refusal of the check reports twice, with and without its
      // positions).
      {"KOV_matvec_sparse", 2, 0,
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) { return spmv_on(*A, KOV_TYPE_REAL8); });
       },
       [](Operands &o) {
         KOV_array_t ints = nullptr;
         int n = kCols;
         VRENK_declare(&ints, 1, &n, KOV_TYPE_INT4, nullptr);
         zeroed(ints);
         std::swap(o.line, ints);
         const int rc = with_sparse(o, [](KOV_array_t *A) { return spmv_on(*A, KOV_TYPE_INT4); });
         std::swap(o.line, ints);
         VRENK_free(&ints);
         return rc;
       },
       KOV_ERR_ARG_DTYPE, "KOV_matvec_sparse|KOV_ERR_ARG_DTYPE"},
      // The iterative solve on that matrix with one-element vectors of
      // zeros: Richardson without a preconditioner converges at its first
      // test, whose norm opens a scope of its own; block Jacobi does not fit
      // a coordinate matrix and is reported once, by the entry.
      {"KOV_gen_iter_solve", 3, 0,
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) { return iter_solve_on(*A, KOV_none); });
       },
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) { return iter_solve_on(*A, KOV_bjacobi); });
       },
       KOV_ERR_PC_INVALID, "KOV_gen_iter_solve|KOV_ERR_PC_INVALID"},
      // Storage conversion of the sparse rows' matrix: its declaration's
      // scope and the conversion's; the result is freed without one.
      {"KOV_convert_sparse", 2, 0,
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) {
           KOV_array_t B = nullptr;
           const int rc = KOV_convert_sparse(*A, &B, KOV_SPARSE_CSR, 0, 0, nullptr, nullptr);
           if (B) KOV_free_sparse(&B);
           return rc;
         });
       },
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) {
           KOV_array_t B = nullptr;
           return KOV_convert_sparse(*A, &B, KOV_SPARSE_COO, 0, 0, nullptr, nullptr);
         });
       },
       KOV_ERR_SPARSE_FORMAT, "KOV_convert_sparse|KOV_ERR_SPARSE_FORMAT|3"},
      // Sparse matrix files: a one-entry file that process 0, the I/O
      // process, writes for itself before the read.
      {"KOV_read_sparse", 1, 0,
       [](Operands &) {
         const std::string name = sparse_file_name();
         if (kovtest::world_rank() == 0) {
           std::FILE *f = std::fopen(name.c_str(), "w");
           std::fputs("1 1 1\n0 0 2.0\n", f);
           std::fclose(f);
         }
         KOV_array_t A = nullptr;
         const int rc = KOV_read_sparse(&A, KOV_SPARSE_COO, 1, 1, 1, KOV_TYPE_REAL8, name.c_str(), "ascii");
         if (A) KOV_free_sparse(&A);
         if (kovtest::world_rank() == 0) std::remove(name.c_str());
         return rc;
       },
       [](Operands &) {
         KOV_array_t A = nullptr;
         return KOV_read_sparse(&A, static_cast<KOV_sparse_storage_t>(9), 1, 1, 1, KOV_TYPE_REAL8, "x", "ascii");
       },
       KOV_ERR_SPARSE_FORMAT, "KOV_read_sparse|KOV_ERR_SPARSE_FORMAT|2"},
      // The writer and the listing of the sparse rows' matrix (the
      // declaration's scope and theirs).
      {"KOV_write_sparse", 2, 0,
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) {
           const std::string name = sparse_file_name();
           const int rc = KOV_write_sparse(*A, KOV_SPARSE_CSR, name.c_str(), "ascii");
           if (kovtest::world_rank() == 0) std::remove(name.c_str());
           return rc;
         });
       },
       [](Operands &o) {
         return with_sparse(o, [](KOV_array_t *A) {
           return KOV_write_sparse(*A, KOV_SPARSE_COO, "never-opened", "binary");
         });
       },
       KOV_ERR_IO_FORMAT, "KOV_write_sparse|KOV_ERR_IO_FORMAT|4"},
      // Random matrices print nothing for any code; the unique sort of
      // the positions moves them through a copy that opens its own scope.
      {"KOV_rand_sparse", 2, 0,
       [](Operands &) {
         KOV_array_t A = nullptr;
         const int rc = KOV_rand_sparse(&A, KOV_SPARSE_CSR, KOV_SPARSE_SRND, 6, 6, 0.3f, KOV_TYPE_REAL8, 5,
                                        nullptr, nullptr);
         if (A) KOV_free_sparse(&A);
         return rc;
       },
       [](Operands &) {
         KOV_array_t A = nullptr;
         return KOV_rand_sparse(&A, KOV_SPARSE_COO, KOV_SPARSE_PDSYM, 6, 6, 0.3f, KOV_TYPE_REAL8, 5, nullptr,
                                nullptr);
       },
       KOV_ERR_SPARSE_PATTERN, ""},
      {"KOV_print_sparse", 2, 0,
       [](Operands &o) { return with_sparse(o, [](KOV_array_t *A) { return KOV_print_sparse(*A); }); },
       nullptr, 0, ""},
      // Argument codes of a declaration are returned without a report.
      {"KOV_declare", 1, 0,
       [](Operands &o) { return KOV_declare(&o.made, 2, o.extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC); },
       [](Operands &o) { return KOV_declare(&o.made, 0, o.extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC); },
       KOV_ERR_ARG_RANK, ""},
      {"KOV_declare_detailed", 1, 0,
       [](Operands &o) {
         return KOV_declare_detailed(&o.made, nullptr, 2, o.extents, KOV_TYPE_REAL8, nullptr, nullptr, nullptr,
                                     o.grid, KOV_USE_MALLOC);
       },
       [](Operands &o) {
         return KOV_declare_detailed(&o.made, nullptr, 2, o.extents, static_cast<KOV_data_type>(3), nullptr,
                                     nullptr, nullptr, o.grid, KOV_USE_MALLOC);
       },
       KOV_ERR_ARG_DTYPE, ""},
      // The description printer opens no scope; every handle it can be
      // given is one it describes or a fatal one.
      {"KOV_describe", 0, 0, [](Operands &o) { return KOV_describe(o.a, 0); }, nullptr, 0, ""},
      {"KOV_free", 1, 0, [](Operands &o) { return KOV_free(&o.spare); },
       [](Operands &) { return KOV_free(nullptr); }, KOV_ERR_ARG_NULL, "KOV_free|KOV_ERR_ARG_NULL"},
      {"KOV_free_process_grid", 1, 0, [](Operands &o) { return KOV_free_process_grid(&o.grid); },
       [](Operands &) { return KOV_free_process_grid(nullptr); }, KOV_ERR_ARG_NULL,
       "KOV_free_process_grid|KOV_ERR_ARG_NULL"},
      // Its own scope and those of the two grid calls it makes.
      {"KOV_from_ScaLAPACK_desc", 3, 0,
       [](Operands &o) { return KOV_from_ScaLAPACK_desc(&o.made, o.desc, KOV_TYPE_REAL8, o.address); },
       [](Operands &o) {
         o.desc[0] = 2;
         return KOV_from_ScaLAPACK_desc(&o.made, o.desc, KOV_TYPE_REAL8, o.address);
       },
       KOV_ERR_NOTSUPPORT, "KOV_from_ScaLAPACK_desc|KOV_ERR_NOTSUPPORT|2"},
      {"KOV_forall", 1, 0,
       [](Operands &o) {
         void (*noop)(void *, int *, void *) = [](void *, int *, void *) {};
         return KOV_forall(o.a, reinterpret_cast<KOV_forall_fn>(noop), 3, nullptr);
       },
       [](Operands &o) { return KOV_forall(o.a, nullptr, 3, nullptr); }, KOV_ERR_FORALL_INVFN,
       "KOV_forall|KOV_ERR_FORALL_INVFN"},
      {"KOV_get_array_element", 1, 0,
       [](Operands &o) {
         int c[2] = {1, 2};
         return KOV_get_array_element(o.a, c, &o.seconds);
       },
       [](Operands &o) {
         int c[2] = {kRows, 0};
         return KOV_get_array_element(o.a, c, &o.seconds);
       },
       KOV_ERR_ARG_COOR, "KOV_get_array_element|KOV_ERR_ARG_COOR"},
      {"KOV_get_array_element_on_proc", 1, 0,
       [](Operands &o) {
         int c[2] = {1, 2};
         return KOV_get_array_element_on_proc(o.a, c, &o.seconds, kovtest::world_size() - 1);
       },
       [](Operands &o) {
         int c[2] = {1, 2};
         return KOV_get_array_element_on_proc(o.a, c, &o.seconds, kovtest::world_size());
       },
       KOV_ERR_ARG_HOME, "KOV_get_array_element_on_proc|KOV_ERR_ARG_HOME"},
      {"KOV_get_attribute", 1, 0, [](Operands &o) { return KOV_get_attribute(o.a, KOV_RANK, 0, &o.type); },
       [](Operands &o) { return KOV_get_attribute(o.a, KOV_RANK, 0, nullptr); }, KOV_ERR_ARG_NULL,
       "KOV_get_attribute|KOV_ERR_ARG_NULL"},
      {"KOV_ramp", 1, 0, [](Operands &o) { return KOV_ramp(o.a); },
       [](Operands &o) { return o.with_bad_type(KOV_ramp); }, KOV_ERR_ARG_DTYPE, "KOV_ramp|KOV_ERR_ARG_DTYPE"},
      {"KOV_set_array_element", 1, 0,
       [](Operands &o) {
         int c[2] = {1, 2};
         return KOV_set_array_element(o.a, c, &o.seconds);
       },
       [](Operands &o) {
         int c[2] = {0, -1};
         return KOV_set_array_element(o.a, c, &o.seconds);
       },
       KOV_ERR_ARG_COOR, "KOV_set_array_element|KOV_ERR_ARG_COOR"},
      {"KOV_set_array_element_on_proc", 1, 0,
       [](Operands &o) {
         int c[2] = {1, 2};
         return KOV_set_array_element_on_proc(o.a, c, &o.seconds, 0);
       },
       [](Operands &o) {
         int c[2] = {1, 2};
         return KOV_set_array_element_on_proc(o.a, c, &o.seconds, -1);
       },
       KOV_ERR_ARG_HOME, "KOV_set_array_element_on_proc|KOV_ERR_ARG_HOME"},
      {"KOV_set_process_grid", 1, 0,
       [](Operands &o) {
         int shape[2] = {1, kovtest::world_size()};
         return KOV_set_process_grid(&o.made_grid, 2, 2, shape, 0, nullptr);
       },
       [](Operands &o) {
         int shape[2] = {1, kovtest::world_size()};
         return KOV_set_process_grid(&o.made_grid, 40, 2, shape, 0, nullptr);
       },
       KOV_ERR_ARG_RANK, "KOV_set_process_grid|KOV_ERR_ARG_RANK"},
      // A refused level leaves level 0 behind, so the refusal is silent.
      {"KOV_set_safety", 1, 0, [](Operands &) { return KOV_set_safety(KOV_get_safety()); },
       [](Operands &) { return KOV_set_safety(7); }, KOV_ERR_SAFELEV_INVAL, ""},
      {"KOV_thread_comm_setup", 1, 0, [](Operands &) { return KOV_thread_comm_setup(MPI_COMM_WORLD); },
       [](Operands &) { return KOV_thread_comm_setup(MPI_COMM_NULL); }, KOV_ERR_ARG_NULL,
       "KOV_thread_comm_setup|KOV_ERR_ARG_NULL"},
      {"KOV_to_ScaLAPACK_desc", 1, 0,
       [](Operands &o) { return KOV_to_ScaLAPACK_desc(o.a, o.desc, &o.type, &o.address); },
       [](Operands &o) { return KOV_to_ScaLAPACK_desc(o.cube, nullptr, &o.type, &o.address); },
       KOV_ERR_ARG_NULL, "KOV_to_ScaLAPACK_desc|KOV_ERR_ARG_NULL|2"},
      // The print entries return their codes unreported; the file entries
      // report theirs. Only the I/O process opens a file.
      // Printing the whole array prints its full section, under a scope of its own.
      {"KOV_print_array", 2, 0, [](Operands &o) { return KOV_print_array(o.line); },
       [](Operands &o) { return o.with_bad_type(KOV_print_array); }, KOV_ERR_ARG_DTYPE, ""},
      {"KOV_print_sub_array", 1, 0,
       [](Operands &o) { return KOV_print_sub_array(o.a, o.lower, o.lower, o.stride); },
       [](Operands &o) { return KOV_print_sub_array(o.a, o.lower, o.upper, o.zero_stride); },
       KOV_ERR_ARG_RANGE_INV, ""},
      {"KOV_write_array", 1, 0, [](Operands &o) { return KOV_write_array(o.a, o.file(), "binary"); },
       [](Operands &o) { return KOV_write_array(o.a, o.file(), "octal"); }, KOV_ERR_IO_FORMAT,
       "KOV_write_array|KOV_ERR_IO_FORMAT"},
      {"KOV_read_array", 1, 0,
       [](Operands &o) { return KOV_read_array(o.a, o.zeros_file(), "binary"); },
       [](Operands &o) { return KOV_read_array(o.a, o.zeros_file(), "octal"); }, KOV_ERR_IO_FORMAT,
       "KOV_read_array|KOV_ERR_IO_FORMAT"},
      {"KOV_write_sub_array", 1, 0,
       [](Operands &o) { return KOV_write_sub_array(o.a, o.lower, o.upper, o.stride, o.file(), "ascii"); },
       [](Operands &o) { return KOV_write_sub_array(o.a, o.lower, o.upper, o.zero_stride, o.file(), "ascii"); },
       KOV_ERR_ARG_RANGE_INV, "KOV_write_sub_array|KOV_ERR_ARG_RANGE_INV"},
      {"KOV_read_sub_array", 1, 0,
       [](Operands &o) {
         return KOV_read_sub_array(o.a, o.lower, o.upper, o.stride, o.zeros_file(), "binary");
       },
       [](Operands &o) {
         return KOV_read_sub_array(o.a, o.lower, o.upper, o.zero_stride, o.zeros_file(), "binary");
       },
       KOV_ERR_ARG_RANGE_INV, "KOV_read_sub_array|KOV_ERR_ARG_RANGE_INV"},
      // The driver reports its own argument errors, under the entry's scope.
      {"KOV_trans", 1, 0,
       [](Operands &o) {
         int perm[2] = {0, 1};
         return KOV_trans(o.a, o.b, perm);
       },
       [](Operands &o) {
         int perm[2] = {0, 0};
         return KOV_trans(o.a, o.b, perm);
       },
       KOV_ERR_TRANS_PERMAX, "KOV_trans|KOV_ERR_TRANS_PERMAX"},
      {"VRENK_trans1", 1, 0,
       [](Operands &o) {
         int perm[2] = {1, 2};
         return VRENK_trans1(&o.a, &o.b, perm);
       },
       [](Operands &o) {
         int perm[2] = {2, 2};
         return VRENK_trans1(&o.a, &o.b, perm);
       },
       KOV_ERR_TRANS_PERMAX, "KOV_trans|KOV_ERR_TRANS_PERMAX"},
      // An element type the descriptor cannot have, put there for the call.
      {"KOV_zero_elements", 1, 0, [](Operands &o) { return KOV_zero_elements(o.a); },
       [](Operands &o) { return o.with_bad_type(KOV_zero_elements); }, KOV_ERR_ARG_DTYPE,
       "KOV_zero_elements|KOV_ERR_ARG_DTYPE"},
      {"VRENK_zero_elements", 1, 0, [](Operands &o) { return VRENK_zero_elements(o.a); },
       [](Operands &o) { return o.with_bad_type(VRENK_zero_elements); }, KOV_ERR_ARG_DTYPE,
       "KOV_zero_elements|KOV_ERR_ARG_DTYPE"},
      // The timers report nothing of their own.
      {"VRENK_timerOn", 1, 0, [](Operands &) { return VRENK_timerOn(10); },
       [](Operands &) { return VRENK_timerOn(64); }, KOV_ERR_INTERNAL, ""},
      {"VRENK_timerOff", 1, 0, [](Operands &) { return VRENK_timerOff(10); },
       [](Operands &) { return VRENK_timerOff(64); }, KOV_ERR_INTERNAL, ""},
      {"VRENK_timerRead", 1, 0, [](Operands &o) { return VRENK_timerRead(10, &o.seconds); }, nullptr, 0, ""},
      {"VRENK_timerReadMax", 1, 0, [](Operands &o) { return VRENK_timerReadMax(10, &o.seconds); }, nullptr, 0,
       ""},
      // Cholesky: the valid calls work on a 1 x 1 positive matrix.
      {"KOV_cholesky_factor", 1, 0, [](Operands &o) { return o.cholesky(KOV_cholesky_factor); },
       [](Operands &o) { return KOV_cholesky_factor(o.a, 1, 0); }, KOV_ERR_ARG_AXISNUM,
       "KOV_cholesky_factor|KOV_ERR_ARG_AXISNUM|2, 3"},
      {"KOV_cholesky_invert", 1, 0, [](Operands &o) { return o.cholesky(KOV_cholesky_invert); },
       [](Operands &o) { return KOV_cholesky_invert(o.a, 0, 1); }, KOV_ERR_ARRNOTSQ,
       "KOV_cholesky_invert|KOV_ERR_ARRNOTSQ|1"},
      // The valid solve factors first: two scopes.
      {"KOV_cholesky_solve", 2, 0,
       [](Operands &o) {
         o.cholesky(KOV_cholesky_factor);
         return KOV_cholesky_solve(o.made, 0, 1, o.made);
       },
       [](Operands &o) { return KOV_cholesky_solve(o.a, 0, 1, o.cube); }, KOV_ERR_MATCH_RANK,
       "KOV_cholesky_solve|KOV_ERR_MATCH_RANK|1, 4"},
      // Condition numbers: the valid calls work on process 0 alone, whose
      // estimator section then needs no barrier.
      {"KOV_gbl_condition_number", 1, 0,
       [](Operands &o) { return KOV_gbl_condition_number(&o.seconds, o.on_process_0({1, 1}), 1); },
       [](Operands &o) { return KOV_gbl_condition_number(&o.seconds, o.cube, 1); }, KOV_ERR_ARG_RANK,
       "KOV_gbl_condition_number|KOV_ERR_ARG_RANK"},
      {"KOV_condition_number", 1, 0,
       [](Operands &o) {
         int three = 3;
         VRENK_declare(&o.made, 1, &three, KOV_TYPE_REAL8, nullptr);
         return KOV_condition_number(o.made, o.on_process_0({2, 2, 3}), 0, 1, 0);
       },
       [](Operands &o) { return KOV_condition_number(o.line, o.cube, 2, 1, 0); }, KOV_ERR_ARG_AXISNUM,
       "KOV_condition_number|KOV_ERR_ARG_AXISNUM|3, 4"},
      // The eigenproblem's trace name is KOV_eigen_detailed.
      {"KOV_sym_eigen", 1, 0,
       [](Operands &o) {
         int n = 1, two = 2;
         VRENK_declare(&o.spare2, 1, &n, KOV_TYPE_REAL8, nullptr);
         VRENK_declare(&o.made, 1, &two, KOV_TYPE_INT4, nullptr);
         double tol[2] = {0, 0};
         return KOV_sym_eigen(o.on_process_0({1, 1}), 0, 1, o.spare2, nullptr, o.made, 0, 0, nullptr, tol);
       },
       [](Operands &o) {
         double tol[2] = {0, 0};
         return KOV_sym_eigen(o.a, 0, 1, o.line, nullptr, o.line, 0, 3, nullptr, tol);
       },
       KOV_ERR_ARRNOTSQ, "KOV_eigen_detailed|KOV_ERR_ARRNOTSQ|1"},
      // Inner products and 2-norms: the vectors hold zeros, so that the NaN
      // scans at level 5 find nothing; the conjugating forms work on complex
      // vectors of their own.
      {"KOV_gbl_inner_prod", 1, 0, [](Operands &o) { return KOV_gbl_inner_prod(&o.seconds, zeroed(o.line), o.line); },
       [](Operands &o) { return KOV_gbl_inner_prod(&o.seconds, o.line, o.a); }, KOV_ERR_MATCH_RANK,
       "KOV_gbl_inner_prod|KOV_ERR_MATCH_RANK"},
      {"KOV_gbl_inner_prod_noadd", 1, 0,
       [](Operands &o) { return KOV_gbl_inner_prod_noadd(&o.seconds, zeroed(o.line), o.line); },
       [](Operands &o) { return KOV_gbl_inner_prod_noadd(&o.seconds, o.a, o.line); }, KOV_ERR_MATCH_RANK,
       "KOV_gbl_inner_prod|KOV_ERR_MATCH_RANK"},
      {"KOV_gbl_inner_prod_addto", 1, 0,
       [](Operands &o) {
         double addend = 1;
         return KOV_gbl_inner_prod_addto(&o.seconds, zeroed(o.line), o.line, &addend);
       },
       [](Operands &o) {
         double addend = 1;
         return KOV_gbl_inner_prod_addto(&o.seconds, o.a, o.line, &addend);
       },
       KOV_ERR_MATCH_RANK, "KOV_gbl_inner_prod|KOV_ERR_MATCH_RANK"},
      {"KOV_gbl_inner_prod_c1", 1, 0,
       [](Operands &) { return with_complex_line([&](KOV_array_t z) { return KOV_gbl_inner_prod_c1(complex_scalars, z, z); }); },
       [](Operands &o) { return KOV_gbl_inner_prod_c1(&o.seconds, o.line, o.line); }, KOV_ERR_CONJG_INVAL,
       "KOV_gbl_inner_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_gbl_inner_prod_c1_noadd", 1, 0,
       [](Operands &) {
         return with_complex_line([&](KOV_array_t z) { return KOV_gbl_inner_prod_c1_noadd(complex_scalars, z, z); });
       },
       [](Operands &o) { return KOV_gbl_inner_prod_c1_noadd(&o.seconds, o.line, o.line); }, KOV_ERR_CONJG_INVAL,
       "KOV_gbl_inner_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_gbl_inner_prod_c1_addto", 1, 0,
       [](Operands &) {
         return with_complex_line([&](KOV_array_t z) { return KOV_gbl_inner_prod_c1_addto(complex_scalars, z, z, complex_scalars + 2); });
       },
       [](Operands &o) { return KOV_gbl_inner_prod_c1_addto(&o.seconds, o.line, o.line, complex_scalars); },
       KOV_ERR_CONJG_INVAL, "KOV_gbl_inner_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_inner_prod", 1, 0, [](Operands &o) { return KOV_inner_prod(zeroed(o.line), o.a, o.b, 0, 0); },
       [](Operands &o) { return KOV_inner_prod(o.line, o.a, o.b, 2, 0); }, KOV_ERR_ARG_AXISNUM,
       "KOV_inner_prod|KOV_ERR_ARG_AXISNUM|4"},
      {"KOV_inner_prod_noadd", 1, 0, [](Operands &o) { return KOV_inner_prod_noadd(o.line, o.a, o.b, 0, 0); },
       [](Operands &o) { return KOV_inner_prod_noadd(o.line, o.a, o.b, 0, 2); }, KOV_ERR_ARG_AXISNUM,
       "KOV_inner_prod|KOV_ERR_ARG_AXISNUM|5"},
      {"KOV_inner_prod_addto", 1, 0,
       [](Operands &o) { return KOV_inner_prod_addto(zeroed(o.line), o.a, o.b, o.line, 0, 0); },
       [](Operands &o) { return KOV_inner_prod_addto(o.line, o.a, o.b, o.line, -1, 0); }, KOV_ERR_ARG_AXISNUM,
       "KOV_inner_prod|KOV_ERR_ARG_AXISNUM|5"},
      {"KOV_inner_prod_c1", 1, 0,
       [](Operands &) { return with_complex_matrix([&](KOV_array_t z, KOV_array_t c) { return KOV_inner_prod_c1(c, z, z, 0, 0); }); },
       [](Operands &o) { return KOV_inner_prod_c1(zeroed(o.line), o.a, o.b, 0, 0); }, KOV_ERR_CONJG_INVAL,
       "KOV_inner_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_inner_prod_c1_noadd", 1, 0,
       [](Operands &) {
         return with_complex_matrix([&](KOV_array_t z, KOV_array_t c) { return KOV_inner_prod_c1_noadd(c, z, z, 0, 0); });
       },
       [](Operands &o) { return KOV_inner_prod_c1_noadd(o.line, o.a, o.b, 0, 0); }, KOV_ERR_CONJG_INVAL,
       "KOV_inner_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_inner_prod_c1_addto", 1, 0,
       [](Operands &) {
         return with_complex_matrix(
             [&](KOV_array_t z, KOV_array_t c) { return KOV_inner_prod_c1_addto(c, z, z, c, 0, 0); });
       },
       [](Operands &o) { return KOV_inner_prod_c1_addto(o.line, o.a, o.b, zeroed(o.line), 0, 0); },
       KOV_ERR_CONJG_INVAL, "KOV_inner_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_gbl_2_norm", 1, 0, [](Operands &o) { return KOV_gbl_2_norm(&o.seconds, zeroed(o.line)); },
       [](Operands &o) { return KOV_gbl_2_norm(&o.seconds, o.a); }, KOV_ERR_ARG_RANK, "KOV_gbl_2_norm|KOV_ERR_ARG_RANK"},
      {"KOV_2_norm", 1, 0, [](Operands &o) { return KOV_2_norm(o.line, o.a, 0); },
       [](Operands &o) { return KOV_2_norm(o.line, o.a, 2); }, KOV_ERR_ARG_AXISNUM, "KOV_2_norm|KOV_ERR_ARG_AXISNUM"},
      // Matrix multiply.
      KOV_MAT_MULT_ROWS(, 0, 0, KOV_TYPE_REAL8),
      KOV_MAT_MULT_ROWS(_t1, 1, 0, KOV_TYPE_REAL8),
      KOV_MAT_MULT_ROWS(_t2, 0, 1, KOV_TYPE_REAL8),
      KOV_MAT_MULT_ROWS(_t1_t2, 1, 1, KOV_TYPE_REAL8),
      KOV_MAT_MULT_ROWS(_h1, 1, 0, KOV_TYPE_CMPX16),
      KOV_MAT_MULT_ROWS(_h2, 0, 1, KOV_TYPE_CMPX16),
      // LU factorisation, solve, inversion and their setups: three 2 x 2
      // matrices along axes 1 and 2 of the cube, filled with values that
      // make them regular, in its own layout or the stack's copy.
      {"KOV_lu_factor", 1, 0,
       [](Operands &o) {
         int id = 0;
         o.fill_regular_cube();
         return KOV_lu_factor(o.cube, 1, 2, &id);
       },
       [](Operands &o) {
         int id = 0;
         return KOV_lu_factor(o.cube, 1, 1, &id);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_lu_factor|KOV_ERR_ARG_AXISNUM"},
      {"KOV_lu_solve", 2, 0,
       [](Operands &o) {
         int id = 0;
         o.fill_regular_cube();
         if (int rc = KOV_lu_factor(o.cube, 1, 2, &id)) return rc;
         return KOV_lu_solve(o.cube, o.cube, &id);
       },
       [](Operands &o) {
         int id = 1 << 30;
         return KOV_lu_solve(o.cube, o.cube, &id);
       },
       KOV_ERR_ARG_SETUP, "KOV_lu_solve|KOV_ERR_ARG_SETUP"},
      {"KOV_lu_invert", 2, 0,
       [](Operands &o) {
         int id = 0;
         o.fill_regular_cube();
         if (int rc = KOV_lu_factor(o.cube, 1, 2, &id)) return rc;
         return KOV_lu_invert(o.cube, &id);
       },
       [](Operands &o) {
         int id = 1 << 30;
         return KOV_lu_invert(o.cube, &id);
       },
       KOV_ERR_ARG_SETUP, "KOV_lu_invert|KOV_ERR_ARG_SETUP"},
      {"KOV_lu_deallocate", 2, 0,
       [](Operands &o) {
         int id = 0;
         o.fill_regular_cube();
         if (int rc = KOV_lu_factor(o.cube, 1, 2, &id)) return rc;
         return KOV_lu_deallocate(&id);
       },
       [](Operands &) {
         int id = 1 << 30;
         return KOV_lu_deallocate(&id);
       },
       KOV_ERR_ARG_SETUP, "KOV_lu_deallocate|KOV_ERR_ARG_SETUP"},
      // Matrix-vector multiply and outer product, on the operands above.
      {"KOV_mat_vec_mult", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult(p.five, p.a, p.seven, 0, 0, 1, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult(p.five, p.a, p.seven, 0, 0, 0, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_mat_vec_mult|KOV_ERR_ARG_AXISNUM|5, 6"},
      {"KOV_mat_vec_mult_noadd", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult_noadd(p.five, p.a, p.seven, 0, 0, 1, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult_noadd(p.five, p.a, p.seven, 1, 0, 1, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_mat_vec_mult|KOV_ERR_ARG_AXISNUM|4"},
      {"KOV_mat_vec_mult_addto", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult_addto(p.five, p.a, p.seven, p.five, 0, 0, 1, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult_addto(p.five, p.a, p.seven, p.five, 0, 0, 1, 1);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_mat_vec_mult|KOV_ERR_ARG_AXISNUM|8"},
      {"KOV_mat_vec_mult_c1", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_mat_vec_mult_c1(p.five, p.a, p.seven, 0, 0, 1, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult_c1(p.five, p.a, p.seven, 0, 0, 1, 0);
       },
       KOV_ERR_CONJG_INVAL, "KOV_mat_vec_mult|KOV_ERR_CONJG_INVAL"},
      {"KOV_mat_vec_mult_c1_noadd", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_mat_vec_mult_c1_noadd(p.five, p.a, p.seven, 0, 0, 1, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_mat_vec_mult_c1_noadd(p.five, p.a, p.seven, 0, 0, 1, 0);
       },
       KOV_ERR_CONJG_INVAL, "KOV_mat_vec_mult|KOV_ERR_CONJG_INVAL"},
      {"KOV_mat_vec_mult_c1_addto", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_mat_vec_mult_c1_addto(p.five, p.a, p.seven, p.five, 0, 0, 1, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_mat_vec_mult_c1_addto(p.five, p.a, p.seven, p.five, 0, 1, 1, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_mat_vec_mult|KOV_ERR_ARG_AXISNUM|6, 7"},
      {"KOV_outer_prod", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod(p.a, p.five, p.seven, 0, 1, 0, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod(p.a, p.five, p.seven, 0, 0, 0, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_outer_prod|KOV_ERR_ARG_AXISNUM|4, 5"},
      {"KOV_outer_prod_noadd", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod_noadd(p.a, p.five, p.seven, 0, 1, 0, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod_noadd(p.a, p.five, p.seven, 0, 1, 1, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_outer_prod|KOV_ERR_ARG_AXISNUM|6"},
      {"KOV_outer_prod_addto", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod_addto(p.a, p.five, p.seven, p.a, 0, 1, 0, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod_addto(p.a, p.five, p.seven, p.a, 0, 1, 0, 1);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_outer_prod|KOV_ERR_ARG_AXISNUM|8"},
      {"KOV_outer_prod_c2", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_outer_prod_c2(p.a, p.five, p.seven, 0, 1, 0, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod_c2(p.a, p.five, p.seven, 0, 1, 0, 0);
       },
       KOV_ERR_CONJG_INVAL, "KOV_outer_prod|KOV_ERR_CONJG_INVAL"},
      {"KOV_outer_prod_c2_noadd", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_outer_prod_c2_noadd(p.a, p.five, p.seven, 0, 1, 0, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_outer_prod_c2_noadd(p.a, p.five, p.seven, 1, 1, 0, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_outer_prod|KOV_ERR_ARG_AXISNUM|4, 5"},
      {"KOV_outer_prod_c2_addto", 1, 0,
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_CMPX16);
         return KOV_outer_prod_c2_addto(p.a, p.five, p.seven, p.a, 0, 1, 0, 0);
       },
       [](Operands &) {
         auto &p = product_operands(KOV_TYPE_REAL8);
         return KOV_outer_prod_c2_addto(p.a, p.five, p.seven, p.a, 0, 1, 0, 0);
       },
       KOV_ERR_CONJG_INVAL, "KOV_outer_prod|KOV_ERR_CONJG_INVAL"},
      // Banded and tridiagonal solvers: the valid calls work on process 0
      // alone; a solve or a free factors first, in a scope of its own.
      {"KOV_gen_band_factor", 1, 0, [](Operands &o) { return band_factored(o) > 0 ? 0 : -1; },
       [](Operands &o) {
         int id = 0;
         return KOV_gen_band_factor(o.a, 0, 0, &id, 0, 0);
       },
       KOV_ERR_ARG_AXISNUM, "KOV_gen_band_factor|KOV_ERR_ARG_AXISNUM"},
      {"KOV_gen_band_solve", 2, 0,
       [](Operands &o) {
         const int id = band_factored(o);
         return KOV_gen_band_solve(o.solo, 0, 0, id, 0, 1, filled_on_process_0(&o.spare2, {3, 1}, 1.0), 0, 1);
       },
       [](Operands &o) { return KOV_gen_band_solve(o.a, 0, 0, 1, 0, 1, o.cube, 0, 1); }, KOV_ERR_MATCH_RANK,
       "KOV_gen_band_solve|KOV_ERR_MATCH_RANK"},
      {"KOV_gen_band_free_factors", 1, 0,
       [](Operands &o) {
         int id = band_factored(o);
         return KOV_gen_band_free_factors(&id);
       },
       [](Operands &) {
         int id = 0;
         return KOV_gen_band_free_factors(&id);
       },
       KOV_ERR_ARG_SETUP, ""},
      {"KOV_gen_trid_factor", 1, 0, [](Operands &o) { return trid_factored(o) > 0 ? 0 : -1; },
       [](Operands &o) {
         int id = 0;
         return KOV_gen_trid_factor(o.a, o.b, o.line, &id, 0);
       },
       KOV_ERR_MATCH_RANK, "KOV_gen_trid_factor|KOV_ERR_MATCH_RANK"},
      {"KOV_gen_trid_solve", 2, 0,
       [](Operands &o) {
         const int id = trid_factored(o);
         VRENK_free(&o.spare);
         return KOV_gen_trid_solve(o.solo, o.spare2, o.made, id,
                                   filled_on_process_0(&o.spare, {2 * kovtest::world_size(), 1}, 6.0), 0, 0, 1);
       },
       [](Operands &o) { return KOV_gen_trid_solve(o.a, o.b, o.spare, 1, o.cube, 0, 0, 0); }, KOV_ERR_ARG_AXISNUM,
       "KOV_gen_trid_solve|KOV_ERR_ARG_AXISNUM"},
      {"KOV_gen_trid_free_factors", 1, 0,
       [](Operands &o) {
         int id = trid_factored(o);
         return KOV_gen_trid_free_factors(&id);
       },
       [](Operands &) {
         int id = 0;
         return KOV_gen_trid_free_factors(&id);
       },
       KOV_ERR_ARG_SETUP, ""},
      // QR factorisation: the family reports nothing of its own.
      {"KOV_qr_factor", 1, 0,
       [](Operands &o) {
         int id = 0;
         return KOV_qr_factor(o.a, 0, 1, &id);
       },
       [](Operands &o) {
         int id = 0;
         return KOV_qr_factor(o.a, 1, 1, &id);
       },
       KOV_ERR_ARG_AXISNUM, ""},
      {"KOV_qr_free", 1, 0,
       [](Operands &) {
         int id = 0;
         return KOV_qr_free(&id) == KOV_ERR_ARG_SETUP ? 0 : -1;
       },
       [](Operands &) {
         int id = 0;
         return KOV_qr_free(&id);
       },
       KOV_ERR_ARG_SETUP, ""},
      // Extraction of Q and R: R of the factored a (5 x 7) into b, between
      // a factor and a free in scopes of their own.
      {"KOV_get_qr", 3, 0,
       [](Operands &o) {
         int id = 0;
         if (KOV_qr_factor(o.a, 0, 1, &id) != 0) return -1;
         const int rc = KOV_get_qr(o.a, nullptr, o.b, id);
         return KOV_qr_free(&id) == 0 ? rc : -1;
       },
       [](Operands &o) { return KOV_get_qr(o.a, nullptr, nullptr, 0); }, KOV_ERR_ARG_SETUP, ""},
      // QR solve: the valid solve factors a 3 x 1 matrix on process 0
      // first, in a scope of its own.
      {"KOV_qr_solve", 2, 0,
       [](Operands &o) {
         int id = 0;
         KOV_qr_factor(filled_on_process_0(&o.solo, {3, 1}, 4.0), 0, 1, &id);
         return KOV_qr_solve(o.solo, filled_on_process_0(&o.spare2, {3, 2}, 1.0), id);
       },
       [](Operands &o) { return KOV_qr_solve(o.a, o.b, 0); }, KOV_ERR_ARG_SETUP, ""},
      // Least squares: the valid call solves a 1 x 1 identity system with
      // two right-hand sides on process 0 alone; the refusal's B has 5 rows
      // where 7 are needed.
      {"KOV_gen_lsq", 1, 0,
       [](Operands &o) {
         return KOV_gen_lsq(o.on_process_0({1, 1}), filled_on_process_0(&o.spare2, {1, 2}, 1.0), 0, 1);
       },
       [](Operands &o) { return KOV_gen_lsq(o.a, o.b, 0, 1); }, KOV_ERR_MATCH_EXTENTS,
       "KOV_gen_lsq|KOV_ERR_MATCH_EXTENTS"},
      // Singular value decomposition: the checks print their own refusals.
      {"KOV_gen_svd", 1, 0,
       [](Operands &o) {
         return KOV_gen_svd(o.a, nullptr, filled_on_process_0(&o.made, {kRows}, 0.0), o.b, 'N', 'V', 0, 1, 0);
       },
       [](Operands &o) { return KOV_gen_svd(o.a, nullptr, o.line, nullptr, 'N', 'N', 0, 1, 0); },
       KOV_ERR_MATCH_EXTENTS, "KOV_gen_svd|KOV_ERR_MATCH_EXTENTS"},
      // Iterative eigenvalues: the two largest of diag(1, ..., 12) held by
      // process 0, with the whole Krylov space (ncv = n) so that one
      // factorisation converges; the nested products, copies and element
      // stores open their own scopes. The refusal's V has rank 1.
      // The cross-process section barriers once when there is more than
      // one process.
      {"KOV_eigen_iter", kEigenIterScopes, kovtest::world_size() > 1 ? 1 : 0,
       [](Operands &o) {
         KOV_array_t A = filled_on_process_0(&o.made, {12, 12}, 0.0);
         if (auto *x = static_cast<double *>(static_cast<VRENK_descriptor_p>(A)->local_data_address))
           for (int i = 0; i < 12; ++i) x[13 * i] = i + 1;
         double tol = 0;
         return KOV_eigen_iter(A, 2, 12, KOV_EIGEN_SYM, "LA", filled_on_process_0(&o.solo, {12, 2}, 0.0),
                               filled_on_process_0(&o.spare2, {2}, 0.0), 10, &tol, 0, 1, 0, 1, 0);
       },
       [](Operands &o) {
         double tol = 0;
         return KOV_eigen_iter(o.a, 1, 2, KOV_EIGEN_SYM, "LA", o.line, o.line, 10, &tol, 0, 1, 0, 1, 0);
       },
       KOV_ERR_ARG_RANK, "KOV_eigen_iter|KOV_ERR_ARG_RANK|6"},
      // Walsh transform: vectors of 8 on process 0, pair (2, 4). The setup
      // and the free report nothing; the free opens no scope.
      {"KOV_walsh_setup", 1, 0,
       [](Operands &o) {
         int id = 0, pair[2] = {2, 4};
         const int rc = KOV_walsh_setup(filled_on_process_0(&o.solo, {8}, 1.0), &id, pair);
         return KOV_walsh_free_setup(&id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         int id = 0, pair[2] = {7, 1};
         return KOV_walsh_setup(o.line, &id, pair);
       },
       KOV_ERR_ARG_EXTENTS, ""},
      {"KOV_walsh", 2, 0,
       [](Operands &o) {
         int id = 0, pair[2] = {2, 4}, back = 1;
         KOV_walsh_setup(filled_on_process_0(&o.solo, {8}, 1.0), &id, pair);
         const int rc = KOV_walsh(o.solo, filled_on_process_0(&o.spare2, {8}, 0.0), id, &back);
         return KOV_walsh_free_setup(&id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         int back = 1;
         return KOV_walsh(o.line, nullptr, 1, &back);
       },
       KOV_ERR_ARG_NULL, "KOV_walsh|KOV_ERR_ARG_NULL|2"},
      {"KOV_walsh_free_setup", 0, 0,
       [](Operands &) {
         int id = 0;
         return KOV_walsh_free_setup(&id) == KOV_ERR_ARG_SETUP ? 0 : -1;
       },
       [](Operands &) {
         int id = 0;
         return KOV_walsh_free_setup(&id);
       },
       KOV_ERR_ARG_SETUP, ""},
      // Complex FFT: a vector of 8 on process 0 between its setup and its
      // free (one scope each); the whole transforms open one nested scope
      // for the vector's axis. The refusals give a double vector.
      {"KOV_fft", 4, 0,
       [](Operands &o) { return with_fft_setup(complex_on_process_0(&o.solo), KOV_fft); },
       [](Operands &o) { return KOV_fft(o.line, 1); }, KOV_ERR_ARG_NCOMPLEX, "KOV_fft|KOV_ERR_ARG_NCOMPLEX"},
      {"KOV_ifft", 4, 0,
       [](Operands &o) { return with_fft_setup(complex_on_process_0(&o.solo), KOV_ifft); },
       [](Operands &o) { return KOV_ifft(o.line, 1); }, KOV_ERR_ARG_NCOMPLEX, "KOV_ifft|KOV_ERR_ARG_NCOMPLEX"},
      {"KOV_fft_detailed", 3, 0,
       [](Operands &o) {
         return with_fft_setup(complex_on_process_0(&o.solo),
                               [](KOV_array_t a, int id) { return KOV_fft_detailed(a, id, -1, 0); });
       },
       [](Operands &o) { return KOV_fft_detailed(o.line, 1, 1, 0); }, KOV_ERR_ARG_NCOMPLEX,
       "KOV_fft_detailed|KOV_ERR_ARG_NCOMPLEX"},
      {"KOV_fft_setup", 2, 0,
       [](Operands &o) { return with_fft_setup(complex_on_process_0(&o.solo), [](KOV_array_t, int) { return 0; }); },
       [](Operands &o) {
         int id = 0;
         return KOV_fft_setup(o.line, &id);
       },
       KOV_ERR_ARG_NCOMPLEX, "KOV_fft_setup|KOV_ERR_ARG_NCOMPLEX"},
      {"KOV_fft_free_setup", 2, 0,
       [](Operands &o) { return with_fft_setup(complex_on_process_0(&o.solo), [](KOV_array_t, int) { return 0; }); },
       [](Operands &) { return KOV_fft_free_setup(0); }, KOV_ERR_ARG_SETUP,
       "KOV_fft_free_setup|KOV_ERR_ARG_SETUP"},
      // Real FFTs: a vector of 4 on process 0. The setup barriers once on
      // the world; each valid call makes a setup and frees it, a scope
      // each. The transforms refuse an unknown id in the driver.
      {"KOV_rc_fft_setup", 2, 1,
       [](Operands &o) {
         int id = 0;
         const int rc = KOV_rc_fft_setup(filled_on_process_0(&o.solo, {4}, 1.0), &id);
         return KOV_rc_fft_free_setup(id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         return o.with_bad_type([](KOV_array_t a) {
           int id = 0;
           return KOV_rc_fft_setup(a, &id);
         });
       },
       KOV_ERR_ARG_NREAL, "KOV_rc_fft_setup|KOV_ERR_ARG_NREAL"},
      {"KOV_rc_fft", 3, 1,
       [](Operands &o) { return with_real_fft_setup(o, KOV_rc_fft); },
       [](Operands &o) { return KOV_rc_fft(o.a, -1); }, KOV_ERR_ARG_SETUP, "KOV_rc_fft|KOV_ERR_ARG_SETUP"},
      {"KOV_cr_fft", 3, 1,
       [](Operands &o) { return with_real_fft_setup(o, KOV_cr_fft); },
       [](Operands &o) { return KOV_cr_fft(o.a, -1); }, KOV_ERR_ARG_SETUP, "KOV_cr_fft|KOV_ERR_ARG_SETUP"},
      {"KOV_rc_fft_free_setup", 2, 1,
       [](Operands &o) {
         int id = 0;
         KOV_rc_fft_setup(filled_on_process_0(&o.solo, {4}, 1.0), &id);
         return KOV_rc_fft_free_setup(id);
       },
       [](Operands &) { return KOV_rc_fft_free_setup(-1); }, KOV_ERR_ARG_SETUP,
       "KOV_rc_fft_free_setup|KOV_ERR_ARG_SETUP"},
      // Cosine transform: a 2 x 2 array on process 0 between its setup and
      // its free; the setup and the transform report nothing of their own
      // (the setup's validation code of an unknown type is not printed),
      // and the free opens no scope.
      {"KOV_dct_iv_setup", 1, 0,
       [](Operands &o) {
         int id = 0;
         const int rc = KOV_dct_iv_setup(filled_on_process_0(&o.solo, {2, 2}, 1.0), &id);
         return KOV_dct_iv_free_setup(&id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         return o.with_bad_type([](KOV_array_t a) {
           int id = 0;
           return KOV_dct_iv_setup(a, &id);
         });
       },
       KOV_ERR_ARG_DTYPE, ""},
      {"KOV_dct_iv", 2, 0,
       [](Operands &o) {
         int id = 0;
         KOV_dct_iv_setup(filled_on_process_0(&o.solo, {2, 2}, 1.0), &id);
         const int rc = KOV_dct_iv(o.solo, id, -1);
         return KOV_dct_iv_free_setup(&id) == 0 ? rc : -1;
       },
       [](Operands &o) { return KOV_dct_iv(o.a, -1, -1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_dct_iv_free_setup", 0, 0,
       [](Operands &) {
         int id = -1;
         return KOV_dct_iv_free_setup(&id) == KOV_ERR_ARG_SETUP && id == -1 ? 0 : -1;
       },
       [](Operands &) {
         int id = -1;
         return KOV_dct_iv_free_setup(&id);
       },
       KOV_ERR_ARG_SETUP, ""},
      // Sine transform: a 2 x 2 array on process 0 between its setup and its
      // free, as the cosine rows; its transform takes no direction.
      {"KOV_dst_setup", 1, 0,
       [](Operands &o) {
         int id = 0;
         const int rc = KOV_dst_setup(filled_on_process_0(&o.solo, {2, 2}, 1.0), &id);
         return KOV_dst_free_setup(&id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         return o.with_bad_type([](KOV_array_t a) {
           int id = 0;
           return KOV_dst_setup(a, &id);
         });
       },
       KOV_ERR_ARG_DTYPE, ""},
      {"KOV_dst", 2, 0,
       [](Operands &o) {
         int id = 0;
         KOV_dst_setup(filled_on_process_0(&o.solo, {2, 2}, 1.0), &id);
         const int rc = KOV_dst(o.solo, id);
         return KOV_dst_free_setup(&id) == 0 ? rc : -1;
       },
       [](Operands &o) { return KOV_dst(o.a, -1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_dst_free_setup", 0, 0,
       [](Operands &) {
         int id = -1;
         return KOV_dst_free_setup(&id) == KOV_ERR_ARG_SETUP && id == -1 ? 0 : -1;
       },
       [](Operands &) {
         int id = -1;
         return KOV_dst_free_setup(&id);
       },
       KOV_ERR_ARG_SETUP, ""},
      // Convolutions: each valid call between a setup and its free (one
      // scope each, with the real FFT's nested setup, whose barrier is
      // work, and free); the transforms and frees refuse silently.
      {"KOV_conv_setup", 4, 1, [](Operands &o) { return with_conv_setup(o, [](auto, auto, auto, int) { return 0; }); },
       [](Operands &o) {
         int id = 0;
         return KOV_conv_setup(o.a, o.b, o.line, &id);
       },
       KOV_ERR_MATCH_RANK, "KOV_conv_setup|KOV_ERR_MATCH_RANK"},
      {"KOV_deconv_setup", 4, 1,
       [](Operands &o) {
         KOV_array_t a = filled_on_process_0(&o.solo, {4}, 1.0), b = filled_on_process_0(&o.made, {2}, 1.0);
         int id = -1;
         const int rc = KOV_deconv_setup(a, b, filled_on_process_0(&o.spare2, {4}, 0.0), &id);
         return KOV_deconv_free_setup(id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         int id = 0;
         return KOV_deconv_setup(o.line, o.line, o.a, &id);
       },
       KOV_ERR_MATCH_RANK, "KOV_deconv_setup|KOV_ERR_MATCH_RANK"},
      {"KOV_corr_setup", 4, 1,
       [](Operands &o) {
         KOV_array_t a = filled_on_process_0(&o.solo, {2}, 1.0), b = filled_on_process_0(&o.made, {2}, 1.0);
         int id = -1;
         const int rc = KOV_corr_setup(a, b, filled_on_process_0(&o.spare2, {4}, 0.0), &id);
         return KOV_corr_free_setup(id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         int id = 0;
         return KOV_corr_setup(o.line, o.line, o.line, &id);
       },
       KOV_ERR_ARG_EXTENTS, "KOV_corr_setup|KOV_ERR_ARG_EXTENTS"},
      {"KOV_acorr_setup", 4, 1,
       [](Operands &o) {
         int id = -1;
         const int rc =
             KOV_acorr_setup(filled_on_process_0(&o.solo, {2}, 1.0), filled_on_process_0(&o.spare2, {4}, 0.0), &id);
         return KOV_acorr_free_setup(id) == 0 ? rc : -1;
       },
       [](Operands &o) {
         int id = 0;
         return KOV_acorr_setup(o.cube, o.cube, &id);
       },
       KOV_ERR_ARG_RANK, "KOV_acorr_setup|KOV_ERR_ARG_RANK"},
      {"KOV_conv", 5, 1, [](Operands &o) { return with_conv_setup(o, KOV_conv); },
       [](Operands &o) { return KOV_conv(o.a, o.b, o.a, -1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_deconv", 5, 1,
       [](Operands &o) {
         return with_conv_setup(o, [](KOV_array_t a, KOV_array_t b, KOV_array_t c, int id) {
           return KOV_deconv(a, b, c, id);
         });
       },
       [](Operands &o) { return KOV_deconv(o.a, o.b, o.a, -1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_corr", 5, 1,
       [](Operands &o) {
         return with_conv_setup(o, [](KOV_array_t, KOV_array_t b, KOV_array_t c, int id) {
           return KOV_corr(b, b, c, id);
         });
       },
       [](Operands &o) { return KOV_corr(o.a, o.b, o.a, -1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_acorr", 5, 1,
       [](Operands &o) {
         return with_conv_setup(o, [](KOV_array_t, KOV_array_t b, KOV_array_t c, int id) {
           return KOV_acorr(b, c, id);
         });
       },
       [](Operands &o) { return KOV_acorr(o.a, o.a, -1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_conv_free_setup", 4, 1, [](Operands &o) { return conv_setup_freed_by(o, KOV_conv_free_setup); },
       [](Operands &) { return KOV_conv_free_setup(-1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_deconv_free_setup", 4, 1, [](Operands &o) { return conv_setup_freed_by(o, KOV_deconv_free_setup); },
       [](Operands &) { return KOV_deconv_free_setup(-1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_corr_free_setup", 4, 1, [](Operands &o) { return conv_setup_freed_by(o, KOV_corr_free_setup); },
       [](Operands &) { return KOV_corr_free_setup(-1); }, KOV_ERR_ARG_SETUP, ""},
      {"KOV_acorr_free_setup", 4, 1, [](Operands &o) { return conv_setup_freed_by(o, KOV_acorr_free_setup); },
       [](Operands &) { return KOV_acorr_free_setup(-1); }, KOV_ERR_ARG_SETUP, ""},
      // Random numbers: the congruential fill refuses a type outside the
      // six; its setup opens no scope (its report names the caller's, here
      // the program's), and the valid call restores the default parameters.
      {"KOV_rand_lcg", 1, 0, [](Operands &o) { return KOV_rand_lcg(o.a, 5); },
       [](Operands &o) { return o.with_bad_type([](KOV_array_t a) { return KOV_rand_lcg(a, 5); }); },
       KOV_ERR_ARG_DTYPE, "KOV_rand_lcg|KOV_ERR_ARG_DTYPE"},
      {"KOV_rand_lcg_setup", 0, 0, [](Operands &) { return KOV_rand_lcg_setup(302875106592253LL, 0, 59); },
       [](Operands &) { return KOV_rand_lcg_setup(302875106592253LL, 0, 51); }, KOV_ERR_PARAM_INVALID,
       "main|KOV_ERR_PARAM_INVALID|3"},
      // The lagged Fibonacci generators: each valid call sets one up and
      // frees it (a scope each); an unknown id is refused.
      {"KOV_setup_rand_fib", 2, 0,
       [](Operands &) {
         int id = 0;
         const int rc = KOV_setup_rand_fib(&id, 1);
         return rc ? rc : KOV_free_rand_fib(id);
       },
       nullptr, 0, ""},
      {"KOV_rand_fib", 3, 0,
       [](Operands &o) {
         int id = 0;
         KOV_setup_rand_fib(&id, 1);
         const int rc = KOV_rand_fib(o.a, id);
         return rc ? rc : KOV_free_rand_fib(id);
       },
       [](Operands &o) { return KOV_rand_fib(o.a, 1 << 30); }, KOV_ERR_ARG_SETUP, "KOV_rand_fib|KOV_ERR_ARG_SETUP"},
      {"KOV_free_rand_fib", 2, 0,
       [](Operands &) {
         int id = 0;
         KOV_setup_rand_fib(&id, 1);
         return KOV_free_rand_fib(id);
       },
       [](Operands &) { return KOV_free_rand_fib(1 << 30); }, KOV_ERR_ARG_SETUP,
       "KOV_free_rand_fib|KOV_ERR_ARG_SETUP"},
      // Option pricing: the entries report under one routine name.
      // The sparse direct solve: a valid solve opens the declaration's,
      // the solve's and the release's scopes; on more than one process each
      // leaves its cross-process section through a barrier (the suite runs
      // in multithreaded mode). An id never issued is refused.
      {"KOV_sparse_solve", 3, kovtest::world_size() > 1 ? 2 : 0, [](Operands &) { return sparse_solve_on(1, true); },
       [](Operands &) { return sparse_solve_on(2, false); }, KOV_ERR_ARG_SETUP,
       "KOV_sparse_solve|KOV_ERR_ARG_SETUP"},
      {"KOV_sparse_solve_free", 3, kovtest::world_size() > 1 ? 2 : 0, [](Operands &) { return sparse_solve_on(1, true); },
       [](Operands &) { return KOV_sparse_solve_free(1 << 30); }, KOV_ERR_ARG_SETUP,
       "KOV_sparse_solve_free|KOV_ERR_ARG_SETUP"},
      // The sparse linear-programming solver reports nothing of its own
      // (a refused call only returns its code).
      {"KOV_lp_sparse", 2, 0, [](Operands &) { return lp_sparse_on(true); },
       [](Operands &) { return lp_sparse_on(false); }, KOV_ERR_ARG_ARRAY, ""},
      // The quadratic programming solver: its own scope and those of the
      // six fills of its random start; it reports nothing of its own.
      {"KOV_qp", 7, 0, [](Operands &) { return qp_on(true); }, [](Operands &) { return qp_on(false); },
       KOV_ERR_ARG_ARRAY, ""},
      // The optimisers' attribute record opens no scope and refuses
      // nothing.
      {"KOV_qp_attr_init", 0, 0,
       [](Operands &) {
         KOV_qp_attr_t r = nullptr;
         const int rc = KOV_qp_attr_init(&r);
         KOV_qp_attr_destroy(&r);
         return rc;
       },
       nullptr, 0, ""},
      {"KOV_qp_attr_set", 0, 0,
       [](Operands &) {
         KOV_qp_attr_t r = nullptr;
         KOV_qp_attr_init(&r);
         int one = 1;
         const int rc = KOV_qp_attr_set(r, KOV_QP_VERBOSITY, &one);
         KOV_qp_attr_destroy(&r);
         return rc;
       },
       nullptr, 0, ""},
      {"KOV_qp_attr_destroy", 0, 0,
       [](Operands &) {
         KOV_qp_attr_t r = nullptr;
         KOV_qp_attr_init(&r);
         return KOV_qp_attr_destroy(&r);
       },
       nullptr, 0, ""},
      {"KOV_fin_fd_1D", 1, 0, [](Operands &o) { return fin_fd_1d(o, 0); },
       [](Operands &o) { return fin_fd_1d(o, 12); }, KOV_ERR_NOTSUPPORT, "KOV_fin_vanilla_fd|KOV_ERR_NOTSUPPORT|10"},
      {"KOV_fin_fd_2D", 1, 0, [](Operands &o) { return fin_fd_2d(o, 22); },
       [](Operands &o) { return fin_fd_2d(o, 0); }, KOV_ERR_NOTSUPPORT, "KOV_fin_vanilla_fd|KOV_ERR_NOTSUPPORT|12"},
      // Sorting and grading: A (and G) held by process 0, which sorts
      // alone; the refusals are a complex A, a bad axis, bad options and a
      // G that is not int4. The axis grades report under the whole-array
      // grades' names.
      {"KOV_sort", 1, 0, [](Operands &o) { return KOV_sort(filled_on_process_0(&o.solo, {5}, 1.0)); },
       [](Operands &) { return with_complex_line(KOV_sort); }, KOV_ERR_ARG_DTYPE, "KOV_sort|KOV_ERR_ARG_DTYPE"},
      {"KOV_sort_up", 1, 0, [](Operands &o) { return KOV_sort_up(filled_on_process_0(&o.solo, {5}, 1.0)); },
       [](Operands &) { return with_complex_line(KOV_sort_up); }, KOV_ERR_ARG_DTYPE, "KOV_sort_up|KOV_ERR_ARG_DTYPE"},
      {"KOV_sort_down", 1, 0, [](Operands &o) { return KOV_sort_down(filled_on_process_0(&o.solo, {5}, 1.0)); },
       [](Operands &) { return with_complex_line(KOV_sort_down); }, KOV_ERR_ARG_DTYPE,
       "KOV_sort_down|KOV_ERR_ARG_DTYPE"},
      {"KOV_sort_detailed_up", 1, 0,
       [](Operands &o) { return KOV_sort_detailed_up(filled_on_process_0(&o.solo, {5}, 1.0), 0); },
       [](Operands &o) { return KOV_sort_detailed_up(o.line, 1); }, KOV_ERR_ARG_AXISNUM,
       "KOV_sort_detailed_up|KOV_ERR_ARG_AXISNUM"},
      {"KOV_sort_detailed_down", 1, 0,
       [](Operands &o) { return KOV_sort_detailed_down(filled_on_process_0(&o.solo, {5}, 1.0), 0); },
       [](Operands &o) { return KOV_sort_detailed_down(o.line, 1); }, KOV_ERR_ARG_AXISNUM,
       "KOV_sort_detailed_down|KOV_ERR_ARG_AXISNUM"},
      {"KOV_sort_detailed", 1, 0,
       [](Operands &o) { return KOV_sort_detailed(filled_on_process_0(&o.solo, {5}, 1.0), 0, nullptr); },
       [](Operands &o) {
         int options[2] = {2, 0};
         return KOV_sort_detailed(o.line, 0, options);
       },
       KOV_ERR_ARG_OP, "KOV_sort_detailed|KOV_ERR_ARG_OP"},
      {"KOV_grade_up", 1, 0,
       [](Operands &o) { return KOV_grade_up(filled_on_process_0(&o.solo, {5}, 1.0), grade_on_process_0(&o.spare2, {1, 5})); },
       [](Operands &o) { return KOV_grade_up(o.line, o.a); }, KOV_ERR_ARG_DTYPE, "KOV_grade_up|KOV_ERR_ARG_DTYPE"},
      {"KOV_grade_down", 1, 0,
       [](Operands &o) { return KOV_grade_down(filled_on_process_0(&o.solo, {5}, 1.0), grade_on_process_0(&o.spare2, {1, 5})); },
       [](Operands &o) { return KOV_grade_down(o.line, o.a); }, KOV_ERR_ARG_DTYPE, "KOV_grade_down|KOV_ERR_ARG_DTYPE"},
      {"KOV_grade_detailed_up", 1, 0,
       [](Operands &o) {
         return KOV_grade_detailed_up(filled_on_process_0(&o.solo, {5}, 1.0), grade_on_process_0(&o.spare2, {5}), 0);
       },
       [](Operands &o) { return KOV_grade_detailed_up(o.line, o.line, 3); }, KOV_ERR_ARG_AXISNUM,
       "KOV_grade_up|KOV_ERR_ARG_AXISNUM"},
      {"KOV_grade_detailed_down", 1, 0,
       [](Operands &o) {
         return KOV_grade_detailed_down(filled_on_process_0(&o.solo, {5}, 1.0), grade_on_process_0(&o.spare2, {5}), 0);
       },
       [](Operands &o) { return KOV_grade_detailed_down(o.line, o.line, 3); }, KOV_ERR_ARG_AXISNUM,
       "KOV_grade_down|KOV_ERR_ARG_AXISNUM"},
  };
  return table;
}
#undef KOV_MAT_MULT_ROWS

// Exported names whose routines open no safety scope, each group with the
// reason; internal names (KOV_i_*, VRENK_i_*) are never public routines.
struct Unscoped {
  const char *reason;
  std::vector<const char *> names;
};

const std::vector<Unscoped> &unscoped() {
  static const std::vector<Unscoped> list = {
      {"bring the library up and down, or are callbacks of the cleanup stack and of MPI",
       {"KOV_exit", "VRENK_init_detailed", "VRENK_initialized", "KOV_cleanup_mgr",
        "KOV_cleanup_register_func", "KOV_cleanup_run", "KOV_wrap_MPI_Finalize", "KOV_wrap_free_VRENK_COMM_WORLD",
        "KOV_i18n_close_catalog", "KOV_thread_internal_comm_cleanup", "KOV_thread_nullify_user_comm"}},
      {"plain queries and settings of process-wide or per-thread values",
       {"KOV_get_pgrid_req_level", "KOV_set_pgrid_req_level", "KOV_catd", "KOV_get_ecachesize",
        "KOV_sys_cpus_per_proc", "KOV_sys_get_node_smp_info", "KOV_sys_get_same_smp_list", "KOV_sys_get_smp_comm",
        "KOV_sys_on_single_smp", "KOV_sys_smp_info_init", "KOV_thread_sml_value", "VRENK_get_nprocs",
        "VRENK_get_myrank", "VRENK_get_mynode_id", "VRENK_get_spokesnode", "VRENK_set_spokesnode", "VRENK_dclock",
        "VRENK_version", "VRENK_sizeof", "VRENK_timerInit", "VRENK_procgrid_count"}},
      {"accessors of descriptors and grids for the library and companion tools",
       {"KOV_array_query",
        "VRENK_get_attribute",
        "VRENK_get_axis_local",
        "VRENK_get_blocksizes",
        "VRENK_get_default_blacs_context",
        "VRENK_get_distribution",
        "VRENK_get_extents",
        "VRENK_get_grank",
        "VRENK_get_home",
        "VRENK_get_majorness",
        "VRENK_get_pblas_desc",
        "VRENK_get_procgrid_comminfo",
        "VRENK_get_procgrid_desc",
        "VRENK_get_rank",
        "VRENK_get_size",
        "VRENK_get_subgrid_sizes",
        "VRENK_get_type",
        "VRENK_islocal",
        "VRENK_pgrid_member",
        "VRENK_desc_pgrid_all_comm",
        "VRENK_desc_pgrid_axis_comm",
        "VRENK_desc_pgrid_axis_comm_ptr",
        "VRENK_desc_pgrid_icontxt",
        "VRENK_desc_pgrid_parent_comm",
        "VRENK_desc_pgrid_proc_table",
        "VRENK_desc_pgrid_proc_table_ptr",
        "VRENK_procgrid_all_comm",
        "VRENK_procgrid_axis_comm",
        "VRENK_procgrid_axis_comm_ptr",
        "VRENK_procgrid_icontxt",
        "VRENK_procgrid_parent_comm",
        "VRENK_procgrid_proc_table",
        "VRENK_procgrid_proc_table_ptr",
        "VRENK_indxg2l",
        "VRENK_indxg2p",
        "VRENK_indxl2g"}},
      {"declarations, copies and releases the library builds its own routines from, and the unchecked "
       "minimal array interface",
       {"VRENK_declare", "VRENK_declare_detailed", "VRENK_declare_local", "VRENK_attach_desc_to_local",
        "VRENK_detach_desc_from_local", "VRENK_create_detailed_global_desc", "VRENK_copy_desc",
        "VRENK_allocate_desc", "VRENK_alloc_array", "VRENK_dealloc_array", "VRENK_free", "VRENK_delete_desc",
        "VRENK_alloc_global_scalar", "VRENK_set_procgrid_desc", "VRENK_describe_existing_procgrids", "VRENK_redist",
        "KOV_DefineArray", "KOV_UnDefineArray"}},
      {"local diagnostic prints of one process, which nothing calls", {"VRENK_print_local_array", "VRENK_printf_vector"}},
      {"the debugger's entries: reads and writes of one process's view of an array while the program stands still",
       {"TRELL_kov_init", "TRELL_kov_get_adims", "TRELL_kov_get_data", "TRELL_kov_free_data", "TRELL_kov_get_layout",
        "TRELL_kov_alloc_mem", "TRELL_kov_do_assign"}},
      {"the block-cyclic count the Fortran callers of the library call by address", {"vrenk_numroc_"}},
      {"the unchecked forall that library code calls under the lock it holds",
       {"VRENK_forall"}},
      {"thread, lock and communicator primitives the entry road itself stands on",
       {"VRENK_barrier",
        "VRENK_MPI_Comm_translate_ranks",
        "VRENK_alloc_data_lock",
        "VRENK_delete_data_lock",
        "VRENK_thread_cond_init",
        "VRENK_thread_create",
        "VRENK_thread_create_detached",
        "VRENK_thread_create_lwp",
        "VRENK_thread_cts_getspecific",
        "VRENK_thread_cts_keycreate",
        "VRENK_thread_cts_setspecific",
        "VRENK_thread_desc_lock",
        "VRENK_thread_desc_mixed_lock",
        "VRENK_thread_desc_mixed_unlock",
        "VRENK_thread_desc_unlock",
        "VRENK_thread_equal",
        "VRENK_thread_free_tsd",
        "VRENK_thread_get_internal_comm",
        "VRENK_thread_getspecific",
        "VRENK_thread_join",
        "VRENK_thread_keycreate",
        "VRENK_thread_mutex_init",
        "KOV_thread_global_mutex_lock",
        "KOV_thread_global_mutex_unlock"}},
  };
  return list;
}

// The defined functions in the dynamic symbol table of the shared object
// that holds KOV_init, read from its file.
std::vector<std::string> exported_functions() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&KOV_init), &info) || !info.dli_fname) return {};
  std::ifstream in(info.dli_fname, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
  const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(image.data());
  const auto *sh = reinterpret_cast<const Elf64_Shdr *>(image.data() + eh->e_shoff);
  std::vector<std::string> names;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    const auto *sym = reinterpret_cast<const Elf64_Sym *>(image.data() + sh[i].sh_offset);
    const char *strings = image.data() + sh[sh[i].sh_link].sh_offset;
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      const int bind = ELF64_ST_BIND(sym[k].st_info);
      if (ELF64_ST_TYPE(sym[k].st_info) == STT_FUNC && sym[k].st_shndx != SHN_UNDEF &&
          (bind == STB_GLOBAL || bind == STB_WEAK))
        names.emplace_back(strings + sym[k].st_name);
    }
  }
  return names;
}

bool starts(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// The one line a refusal prints above level 0, from "name|CODE[|positions]".
std::string expected_report(const char *spec) {
  const std::string s = spec;
  if (s.empty()) return "";
  const size_t bar = s.find('|'), second = s.find('|', bar + 1);
  std::string line = "KOV error: " + s.substr(0, bar) + " (process " + std::to_string(kovtest::world_rank()) +
                     "), error = " + s.substr(bar + 1, second - bar - 1);
  if (second != std::string::npos) line += " for arguments " + s.substr(second + 1);
  return line + "\n";
}

// Whether every process passes; a test fails on all ranks alike.
bool everywhere(bool ok) {
  int all = ok;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all;
}

class EntryConformance : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Timing on, so that the timer rows' valid calls succeed.
    if (kovtest::world_rank() == 0) setenv("KOV_TIMER", "on", 1);
    ASSERT_EQ(KOV_init(), 0);
    unsetenv("KOV_TIMER");
  }
  static void TearDownTestSuite() { EXPECT_EQ(KOV_exit(), 0); }
};

TEST_F(EntryConformance, EveryExportedRoutineIsInTheTableOrNamedUnscoped) {
  std::set<std::string> known;
  for (const Row &r : rows()) EXPECT_TRUE(known.insert(r.name).second) << r.name << " twice";
  for (const Unscoped &u : unscoped())
    for (const char *n : u.names) EXPECT_TRUE(known.insert(n).second) << n << " twice";
  const std::vector<std::string> exported = exported_functions();
  ASSERT_FALSE(exported.empty()) << "no dynamic symbols read";
  const std::set<std::string> all(exported.begin(), exported.end());
  std::set<std::string> seen;
  for (const std::string &n : exported) {
    if (!starts(n, "KOV_") && !starts(n, "VRENK_")) continue;
    if (starts(n, "KOV_i_") || starts(n, "VRENK_i_")) continue;
    seen.insert(n);
    EXPECT_TRUE(known.count(n)) << n << " is exported but neither in the table nor named as opening no scope";
  }
  // A name listed here that the library no longer exports is stale.
  for (const std::string &n : known) EXPECT_TRUE(all.count(n)) << n << " is listed but not exported";
}

// KOV_exit takes the library down: the suite's tear-down calls it and checks
// its code, and no row can follow it.
const std::set<std::string> kWithoutRow = {"KOV_exit"};

TEST_F(EntryConformance, EveryRoutineOfThePublicHeaderHasARow) {
  std::set<std::string> in_rows, named;
  for (const Row &r : rows()) in_rows.insert(r.name);
  for (const Unscoped &u : unscoped()) named.insert(u.names.begin(), u.names.end());
  const std::vector<std::string> exported = exported_functions();
  const std::set<std::string> all(exported.begin(), exported.end());
  ASSERT_FALSE(all.empty()) << "no dynamic symbols read";
  int count = 0;
  for (const char *name : kPublicHeaderRoutines) {
    ++count;
    const std::string n = name;
    EXPECT_TRUE(all.count(n)) << n << " is declared in the public header but not exported";
    if (kWithoutRow.count(n)) {
      EXPECT_TRUE(named.count(n)) << n << " has no row and is not named as opening no scope";
    } else if (starts(n, "KOV_")) {
      EXPECT_TRUE(in_rows.count(n)) << n << " is declared in the public header but has no row";
    } else {
      EXPECT_TRUE(in_rows.count(n) || named.count(n))
          << n << " is declared in the public header but neither in the table nor named as opening no scope";
    }
  }
  // The list read from the header holds the routines, not a stray match.
  EXPECT_GT(count, 100);
}

TEST_F(EntryConformance, EachScopeBarriersTwiceAtLevelFiveAndEachRefusalReportsOnce) {
  // A first call may build a grid or the private communicator, with
  // barriers of its own; unchecked passes make them before any count (two,
  // since the grids are built again over the private communicator).
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row &r : rows()) {
      Operands o;
      kovtest::Capture out(1), err(2);
      r.valid(o);
    }
  }
  for (int level : {0, 2, 5}) {
    for (const Row &r : rows()) {
      SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
      {
        Operands o;
        ASSERT_EQ(KOV_set_safety(level), 0);
        current_level = level;
        kovtest::Capture out(1), err(2);
        const long before = kovtest::mpi_counts.barrier;
        const int rc = r.valid(o);
        const long barriers = kovtest::mpi_counts.barrier - before;
        const std::string printed = err.text();
        out.text();
        EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
        EXPECT_EQ(printed, "");
        const long expected = (level > 4 ? 2 * r.scopes : 0) + r.work;
        EXPECT_TRUE(everywhere(barriers == expected)) << barriers << " barriers, not " << expected;
      }
      if (!r.bad) continue;
      Operands o;
      ASSERT_EQ(KOV_set_safety(level), 0);
      current_level = level;
      kovtest::Capture out(1), err(2);
      const int rc = r.bad(o);
      const std::string printed = err.text();
      out.text();
      EXPECT_TRUE(everywhere(rc == r.bad_code)) << "code " << rc;
      EXPECT_EQ(printed, level == 0 ? "" : expected_report(r.report));
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  current_level = 0;
}

}  // namespace
