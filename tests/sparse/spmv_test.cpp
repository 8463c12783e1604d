// The sparse matrix-vector product: y = A x, A^T x and A^H x for every
// storage form and floating type against the BLAS gemv on the dense image
// the test writes, with a scaled residual; vectors in other layouts and on
// other grids; matrices on a sub-grid and on a reordered grid; the path
// through the node's shared segments against the message path, bit for
// bit; and the refusals of the check in one table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mpi_counters.h"
#include "sparse_support.h"
#include "test_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_sparse_kernels.h"
#include "vrenk_spmv.h"
#include "vrenk_sysinfo.h"

namespace {

using namespace sp;

enum Form { kCOO = KOV_SPARSE_COO, kCSR = KOV_SPARSE_CSR, kVBR = KOV_SPARSE_VBR, kCSC = KOV_SPARSE_CSC };

const char *form_name(int f) {
  switch (f) {
    case kCOO: return "COO";
    case kCSR: return "CSR";
    case kVBR: return "VBR";
    default: return "CSC";
  }
}

// A deterministic value in [-1, 1) (both parts for the complex types).
template <class T>
T value(uint32_t &s) {
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>(s >> 8) / double(1 << 24) * 2 - 1;
  };
  using R = kov::real_t<T>;
  if constexpr (kov::is_complex_v<T>) {
    const R re = static_cast<R>(next());
    return T{re, static_cast<R>(next())};
  } else {
    return static_cast<T>(next());
  }
}

// The matrix the test multiplies: a column-major dense image and its rows
// in compressed form. Rows come in pairs of one pattern (runs of three
// columns), so the block form has blocks of several rows and columns;
// every fifth row is empty.
template <class T>
struct Matrix {
  int m, n;
  std::vector<T> dense;
  std::vector<int32_t> ptr, cols;
  std::vector<T> vals;
};

template <class T>
Matrix<T> make_matrix(int m, int n, uint32_t seed) {
  Matrix<T> A{m, n, std::vector<T>(static_cast<size_t>(m) * n, T{}), {0}, {}, {}};
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n && i % 5 != 3; ++j) {
      if ((i / 2 + j / 3) % 3 != 0) continue;
      const T v = value<T>(seed);
      A.dense[static_cast<size_t>(j) * m + i] = v;
      A.cols.push_back(j);
      A.vals.push_back(v);
    }
    A.ptr.push_back(static_cast<int32_t>(A.cols.size()));
  }
  return A;
}

// A 1-D array holding v on grid in blocks of block (0: ceil(n / P)).
template <class T>
KOV_array_t on_grid(const std::vector<T> &v, KOV_pgrid_t grid, int P, int block = 0) {
  const int n = static_cast<int>(v.size());
  if (block == 0) block = (n + P - 1) / P;
  KOV_array_t a = movers::make_array(grid, {n}, code_of<T>(), {block});
  movers::for_each_local(desc(a), [&](const long *g, unsigned char *p) { std::memcpy(p, &v[g[0]], sizeof(T)); });
  return a;
}

// Where a test vector lies.
struct Place {
  enum Kind { spread, cyclic, whole, blocks3, grid, reversed } kind = spread;
};

template <class T>
KOV_array_t vector_at(const std::vector<T> &v, Place p, KOV_pgrid_t grid, int gridP) {
  switch (p.kind) {
    case Place::cyclic: return line(v, {Layout::cyclic, 2, 1});
    case Place::whole: return line(v, {Layout::whole});
    case Place::blocks3: return line(v, {Layout::cyclic, 3, 0});
    case Place::grid: return on_grid(v, grid, gridP);
    case Place::reversed: {
      std::vector<int> procs;
      for (int q = world_size() - 1; q >= 0; --q) procs.push_back(q);
      return on_grid(v, movers::make_grid({world_size()}, procs), world_size(), 2);
    }
    default: return line(v);
  }
}

// The matrix in form f, its arrays on grid (null: the default layout).
template <class T>
KOV_array_t declare_form(const Matrix<T> &M, int f, KOV_pgrid_t grid, int gridP) {
  auto arr = [&](const auto &v) {
    return grid ? on_grid(v, grid, gridP) : line(v);
  };
  Arrays a;
  KOV_array_t A = nullptr;
  if (f == kCSR || f == kVBR) {
    if (grid) {
      // The declaration checks whole copies of the arrays, which a process
      // outside their grid does not receive: the matrix is made from the
      // whole record on the grid instead.
      std::vector<int32_t> ptr = M.ptr, cols = M.cols;
      std::vector<T> vals = M.vals;
      sparse_index_record whole{M.m, M.n, static_cast<int>(vals.size()), ptr.data(), cols.data(), vals.data()};
      EXPECT_EQ(KOV_i_declare_rep_csr(&A, code_of<T>(), &whole, static_cast<VRENK_procgrid_desc_p>(grid)), 0);
    } else {
      a.index1 = arr(M.ptr);
      a.index2 = arr(M.cols);
      a.values = arr(M.vals);
      EXPECT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_CSR, M.m, M.n, a.index1, a.index2, a.values), 0);
    }
    if (f == kCSR) return A;
    // The block form of the same rows, on the same grid.
    const int nnz = static_cast<int>(M.vals.size());
    std::vector<int32_t> ptr = M.ptr, cols = M.cols, rp(M.m + 1), cp(M.n + 1), bp(M.m + 1), bi(nnz), ix(nnz + 1);
    std::vector<T> vals = M.vals, val(static_cast<size_t>(M.m) * M.n);
    sparse_index_record csr{M.m, M.n, nnz, ptr.data(), cols.data(), vals.data()};
    sparse_vbr_record vbr{0, 0, 0, 0, rp.data(), cp.data(), bp.data(), bi.data(), ix.data(), val.data()};
    EXPECT_EQ(KOV_i_csr_to_vbr(1, code_of<T>(), &csr, &vbr), 0);
    KOV_array_t B = nullptr;
    EXPECT_EQ(KOV_i_declare_rep_vbr(&B, code_of<T>(), sparse(A)->pg, M.m, M.n, &vbr), 0);
    KOV_free_sparse(&A);
    return B;
  }
  std::vector<int32_t> rows, cols;
  std::vector<T> vals;
  if (f == kCOO) {
    // Rows last to first, so that entries lie away from their rows.
    for (int i = M.m - 1; i >= 0; --i)
      for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k) {
        rows.push_back(i);
        cols.push_back(M.cols[k]);
        vals.push_back(M.vals[k]);
      }
    a.index1 = arr(rows);
    a.index2 = arr(cols);
  } else {
    std::vector<int32_t> cptr{0};
    for (int j = 0; j < M.n; ++j) {
      for (int i = 0; i < M.m; ++i)
        for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k)
          if (M.cols[k] == j) {
            rows.push_back(i);
            vals.push_back(M.vals[k]);
          }
      cptr.push_back(static_cast<int32_t>(rows.size()));
    }
    if (grid) {
      // The whole record becomes the matrix's (see above).
      auto *whole = static_cast<sparse_index_record *>(std::malloc(sizeof(sparse_index_record)));
      auto copy = [](const auto &v) {
        void *p = std::malloc(std::max<size_t>(v.size(), 1) * sizeof(v[0]));
        if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(v[0]));
        return p;
      };
      *whole = {M.m, M.n, static_cast<int>(vals.size()), static_cast<int32_t *>(copy(cptr)),
                static_cast<int32_t *>(copy(rows)), copy(vals)};
      EXPECT_EQ(KOV_i_declare_rep_csc(&A, code_of<T>(), whole, static_cast<VRENK_procgrid_desc_p>(grid)), 0);
      return A;
    }
    a.index1 = arr(cptr);
    a.index2 = arr(rows);
  }
  a.values = arr(vals);
  EXPECT_EQ(KOV_declare_sparse(&A, f, M.m, M.n, a.index1, a.index2, a.values), 0);
  return A;
}

// y_ref = op(A) x by the BLAS on the dense image.
template <class T>
std::vector<T> reference(const Matrix<T> &M, char op, const std::vector<T> &x) {
  const int ny = op == 'n' ? M.m : M.n, one = 1, lda = std::max(M.m, 1);
  std::vector<T> y(ny, T{});
  const T alpha = kov::unit<T>(), beta{};
  const char t[2] = {static_cast<char>(std::toupper(op)), 0};
  kov::la::gemv(t, &M.m, &M.n, &alpha, M.dense.data(), &lda, x.data(), &one, &beta, y.data(), &one);
  return y;
}

template <class T>
double mag(const T &v) {
  return std::abs(static_cast<kov::math_t<T>>(*kov::as_math(&v)));
}

template <class T>
double norm(const std::vector<T> &v) {
  double s = 0;
  for (const T &e : v) s += mag(e) * mag(e);
  return std::sqrt(s);
}

// Whether y holds y_ref within 10 n eps ||A|| ||x|| on every process.
template <class T>
bool close_to(KOV_array_t y, const std::vector<T> &ref, const Matrix<T> &M, const std::vector<T> &x) {
  double err = 0;
  movers::for_each_local(desc(y), [&](const long *g, unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    kov::math_t<T> d = *kov::as_math(&v) - *kov::as_math(&ref[g[0]]);
    const double e = std::abs(d);
    err += std::isfinite(e) ? e * e : std::numeric_limits<double>::infinity();
  });
  MPI_Allreduce(MPI_IN_PLACE, &err, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  const double eps = std::numeric_limits<kov::real_t<T>>::epsilon();
  const double bound = 10.0 * std::max(M.m, M.n) * eps * norm(M.vals) * norm(x);
  return std::sqrt(err) <= bound;
}

template <class T>
void fill_nan(KOV_array_t y) {
  movers::for_each_local(desc(y), [&](const long *, unsigned char *p) { std::memset(p, 0xff, sizeof(T)); });
}

// One product: op(A) x into y (filled with NaN beforehand); 'n' through
// the public entry, the others through the library's internal product.
template <class T>
int multiply(char op, KOV_array_t A, KOV_array_t x, KOV_array_t y) {
  fill_nan<T>(y);
  if (op == 'n') return KOV_matvec_sparse(y, A, x);
  return KOV_i_matvec_sparse(op, sparse(A), desc(x), desc(y));
}

struct Case {
  int m, n;
  int form;
  char op;
  Place xp, yp;
};

// Runs a case for type T with the matrix's arrays and, for Place::grid,
// the vectors on grid (null: the default layouts).
template <class T>
void run_case(const Case &c, KOV_pgrid_t grid = nullptr, int gridP = 0) {
  SCOPED_TRACE(std::string(form_name(c.form)) + " op " + c.op + " " + std::to_string(c.m) + "x" +
               std::to_string(c.n) + " type " + std::to_string(code_of<T>()));
  const Matrix<T> M = make_matrix<T>(c.m, c.n, 12345u + c.m);
  KOV_array_t A = declare_form(M, c.form, grid, gridP);
  ASSERT_NE(A, nullptr);
  uint32_t s = 777;
  std::vector<T> xv(c.op == 'n' ? c.n : c.m);
  for (T &e : xv) e = value<T>(s);
  const std::vector<T> ref = reference(M, c.op, xv);
  KOV_array_t x = vector_at(xv, c.xp, grid, gridP);
  KOV_array_t y = vector_at(std::vector<T>(ref.size()), c.yp, grid, gridP);
  // Twice: the second call must not depend on what the first left.
  for (int round = 0; round < 2; ++round) {
    const int rc = multiply<T>(c.op, A, x, y);
    EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
    EXPECT_TRUE(close_to(y, ref, M, xv)) << "round " << round;
  }
  KOV_free(&x);
  KOV_free(&y);
  KOV_free_sparse(&A);
}

template <class F>
void each_type(F &&f) {
  f(float{});
  f(double{});
  f(KOV_cmpx8{});
  f(KOV_cmpx16{});
}

// The forms the product is tested on.
const std::vector<int> forms = {kCOO, kCSR, kVBR, kCSC};

class SparseProduct : public movers::Session {};

TEST_F(SparseProduct, EveryFormTypeAndOpMatchesTheBlas) {
  each_type([](auto t) {
    using T = decltype(t);
    for (int f : forms)
      for (char op : {'n', 't', 'c'})
        for (auto [m, n] : {std::pair{37, 29}, std::pair{7, 3}, std::pair{3, 8}})
          run_case<T>({m, n, f, op, {}, {}});
  });
}

// Vectors laid out unlike the matrix rows: another block size, block
// cyclic from coordinate 1, held whole by one process, in blocks of two
// over the processes in reverse order.
TEST_F(SparseProduct, VectorsInOtherLayouts) {
  const std::vector<std::pair<Place, Place>> places = {
      {{Place::spread}, {Place::cyclic}}, {{Place::cyclic}, {Place::blocks3}},
      {{Place::whole}, {Place::whole}}, {{Place::blocks3}, {Place::spread}},
      {{Place::reversed}, {Place::reversed}}};
  each_type([&](auto t) {
    using T = decltype(t);
    for (int f : forms)
      for (char op : {'n', 't'})
        for (const auto &[xp, yp] : places) run_case<T>({23, 17, f, op, xp, yp});
  });
}

// A matrix on a grid over processes 2 and 3 of four, or over all of them
// in reverse order, with the vectors on the same grid or in the default
// layout.
TEST_F(SparseProduct, MatricesOnSubGridsAndReorderedGrids) {
  const int P = world_size();
  std::vector<std::vector<int>> groups;
  std::vector<int> reverse;
  for (int q = P - 1; q >= 0; --q) reverse.push_back(q);
  groups.push_back(reverse);
  if (P == 4) groups.push_back({2, 3});
  for (const std::vector<int> &procs : groups) {
    KOV_pgrid_t g = movers::make_grid({static_cast<int>(procs.size())}, procs);
    for (int f : forms)
      for (char op : {'n', 't'})
        for (Place::Kind k : {Place::spread, Place::grid}) {
          run_case<double>({19, 13, f, op, {k}, {k}}, g, static_cast<int>(procs.size()));
          run_case<KOV_cmpx8>({13, 19, f, 'c', {k}, {Place::spread}}, g, static_cast<int>(procs.size()));
        }
    KOV_free_process_grid(&g);
  }
}

// On one node with x and y in the node's shared segments, the row and
// block products read and write the segments (no gather of x) and give
// the message path's y bit for bit; a block-cyclic x in a segment goes by
// messages and is right.
TEST_F(SparseProduct, SingleNodePathMatchesTheMessagePath) {
  if (KOV_sys_on_single_smp() != 1) GTEST_SKIP() << "not on one node";
  const int P = world_size();
  const Matrix<double> M = make_matrix<double>(41, 31, 99);
  std::vector<double> xv(M.n);
  uint32_t s = 5;
  for (double &e : xv) e = value<double>(s);
  const std::vector<double> ref = reference(M, 'n', xv);
  auto shared = [&](int n, int block, int start) {
    KOV_array_t a = nullptr;
    int bs[1] = {block}, st[1] = {start};
    KOV_pgrid_t g = movers::make_grid({P});
    EXPECT_EQ(KOV_declare_detailed(&a, nullptr, 1, &n, KOV_TYPE_REAL8, bs, st, nullptr, g, KOV_USE_MMAP), 0);
    return a;
  };
  for (int f : {kCSR, kVBR}) {
    SCOPED_TRACE(form_name(f));
    KOV_array_t A = declare_form(M, f, nullptr, 0);
    const int nbx = (M.n + P - 1) / P, nby = (M.m + P - 1) / P;
    KOV_array_t xs = shared(M.n, nbx, 0), ys = shared(M.m, nby, 0);
    movers::for_each_local(desc(xs), [&](const long *g, unsigned char *p) { std::memcpy(p, &xv[g[0]], 8); });
    EXPECT_EQ(KOV_i_smp_spmv_applies(sparse(A), desc(xs), desc(ys)), 1);
    const long before = kovtest::mpi_counts.gathers;
    EXPECT_TRUE(everywhere(multiply<double>('n', A, xs, ys) == 0));
    EXPECT_TRUE(everywhere(kovtest::mpi_counts.gathers == before));
    KOV_array_t xm = line(xv), ym = line(std::vector<double>(M.m));
    ASSERT_EQ(multiply<double>('n', A, xm, ym), 0);
    EXPECT_TRUE(close_to(ys, ref, M, xv));
    // Bit for bit: both vectors' local parts are the same rows.
    std::vector<unsigned char> a = local_bytes(ys), b = local_bytes(ym);
    EXPECT_TRUE(everywhere(a == b));
    // A block-cyclic x in a segment is not the vector in order.
    KOV_array_t xc = shared(M.n, 1, 0);
    movers::for_each_local(desc(xc), [&](const long *g, unsigned char *p) { std::memcpy(p, &xv[g[0]], 8); });
    EXPECT_EQ(KOV_i_smp_spmv_applies(sparse(A), desc(xc), desc(ys)), 0);
    EXPECT_TRUE(everywhere(multiply<double>('n', A, xc, ys) == 0));
    EXPECT_TRUE(close_to(ys, ref, M, xv));
    for (KOV_array_t *h : {&xs, &ys, &xm, &ym, &xc}) KOV_free(h);
    KOV_free_sparse(&A);
  }
}

// A refused call: the code and the printed positions on every process,
// and y untouched.
struct Refusal {
  const char *what;
  int code;
  const char *report;  // what the first report names after "error = "
};

TEST_F(SparseProduct, RefusalsNameTheirArguments) {
  const Matrix<double> M = make_matrix<double>(6, 5, 3);
  KOV_array_t A = declare_form(M, kCSR, nullptr, 0);
  const std::vector<double> y6(6, 4.5), x5(5, 1.0);
  const std::vector<float> yf(6, 4.5f), xf(5, 1.0f);
  Arrays ints;
  KOV_array_t Ai = nullptr;
  {
    ints.index1 = line(M.ptr);
    ints.index2 = line(M.cols);
    ints.values = line(std::vector<int32_t>(M.cols.size(), 2));
    ASSERT_EQ(KOV_declare_sparse(&Ai, KOV_SPARSE_CSR, 6, 5, ints.index1, ints.index2, ints.values), 0);
  }
  const std::vector<Refusal> table = {
      {"y of rank 2", KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK for arguments 1, 3"},
      {"x and y of different types", KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE for arguments 1, 3"},
      {"x unlike A", KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE for arguments 1, 3"},
      {"y's extent", KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS for arguments 1, 2"},
      {"x's extent", KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS for arguments 2, 3"},
      {"null A", KOV_ERR_ARG_NULL, "KOV_ERR_ARG_NULL for arguments 2"},
      {"integer matrix", KOV_ERR_ARG_DTYPE, "KOV_ERR_ARG_DTYPE\n"},
  };
  ASSERT_EQ(KOV_set_safety(2), 0);
  for (const Refusal &r : table) {
    SCOPED_TRACE(r.what);
    const std::string w = r.what;
    KOV_array_t y = nullptr, x = nullptr, matrix = A;
    if (w == "y of rank 2") {
      int ext[2] = {6, 1};
      ASSERT_EQ(KOV_declare(&y, 2, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
      KOV_zero_elements(y);
      x = line(x5);
    } else if (w == "x and y of different types") {
      y = line(y6);
      x = line(xf);
    } else if (w == "x unlike A") {
      y = line(yf);
      x = line(xf);
    } else if (w == "y's extent") {
      y = line(std::vector<double>(7, 4.5));
      x = line(x5);
    } else if (w == "x's extent") {
      y = line(y6);
      x = line(std::vector<double>(6, 1.0));
    } else if (w == "null A") {
      y = line(y6);
      x = line(x5);
      matrix = nullptr;
    } else {
      y = line(std::vector<int32_t>(6, 9));
      x = line(std::vector<int32_t>(5, 1));
      matrix = Ai;
    }
    const std::vector<unsigned char> before = local_bytes(y);
    kovtest::Capture err(2);
    const int rc = KOV_matvec_sparse(y, matrix, x);
    const std::string printed = err.text();
    EXPECT_TRUE(everywhere(rc == r.code)) << "code " << rc;
    EXPECT_TRUE(everywhere(local_bytes(y) == before));
    EXPECT_NE(printed.find(std::string("error = ") + r.report), std::string::npos) << printed;
    KOV_free(&y);
    KOV_free(&x);
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  KOV_free_sparse(&Ai);
  KOV_free_sparse(&A);
}

}  // namespace
