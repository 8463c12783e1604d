// The matrix-vector product y := (y, v or 0) + op(A) x on arrays of rank 2
// to 4, against the BLAS on the gathered data instance by instance (zgemv_
// in double complex on the stored values) and, for one large matrix,
// against pdgemv_ on the same descriptor. Each case runs twice, A and x
// must come out unchanged, and a refused call answers its code on every
// process, prints its one report above level 0 and leaves y as the form
// set it before the checks.
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "mat_vec_support.h"

// ScaLAPACK's Fortran routine. Scalars go by address, row and column starts count from 1, and each
// descriptor is an array of nine integers describing the local storage passed beside it.
extern "C" void pdgemv_(const char *trans, const int *m, const int *n, const double *alpha,
                        const double *a, const int *ia, const int *ja, const int *desca,
                        const double *x, const int *ix, const int *jx, const int *descx,
                        const int *incx, const double *beta, double *y, const int *iy,
                        const int *jy, const int *descy, const int *incy);

namespace {

using namespace mv;

// Selects what op(A) x is added to: y's own values for plain, zeros for noadd, the separate array
// v for addto.
enum class Form { plain, noadd, addto };

// An aggregate with a base, so a table entry nests the Operands values in braces of their own and
// lists form, conj and v's layout after them, in declaration order.
struct Case : Operands {
  Form form = Form::plain;
  // Selects the _c1 functions, where op conjugates A's elements without transposing. On double
  // they are refused with KOV_ERR_CONJG_INVAL.
  bool conj = false;
  Layout v = {};
  bool x_at_edge = false;  // x's local share ends where readable memory ends
};

// Storage whose last byte is followed by a page that may not be read.
class EdgeStorage {
 public:
  // Rounds the request up to whole pages and maps one page more as the barrier. With 4096-byte
  // pages a request of 96 bytes gives body_ 4096 and span_ 8192, and at_ lies 4000 bytes into the
  // mapping, so byte 96 is already on the barred page.
  explicit EdgeStorage(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A request of 0 bytes stays 0: the mapping is then the barred page alone and at_ points at
    // its start, so reading even one element faults.
    body_ = (bytes + page - 1) / page * page;
    span_ = body_ + page;
    void *m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    map_ = m == MAP_FAILED ? nullptr : static_cast<unsigned char *>(m);
    if (map_) mprotect(map_ + body_, page, PROT_NONE);
    // Counting back from the barrier puts the slack before the data. The start stays aligned for
    // the element type because declare_at_edge asks for a multiple of the element size.
    at_ = map_ ? map_ + body_ - bytes : nullptr;
  }
  ~EdgeStorage() {
    if (map_) munmap(map_, span_);
  }
  EdgeStorage(const EdgeStorage &) = delete;
  EdgeStorage &operator=(const EdgeStorage &) = delete;
  void *data() const { return at_; }

 private:
  unsigned char *map_ = nullptr, *at_ = nullptr;
  size_t body_ = 0, span_ = 0;
};

// An array of layout l whose local share lies at the end of edge storage:
// declared once to learn the share's size and layout, then again on the
// caller's storage with that layout.
KOV_array_t declare_at_edge(const Layout &l, const std::vector<int> &ext, int type,
                            std::unique_ptr<EdgeStorage> &storage) {
  KOV_array_t probe = declare(l, ext, type);
  if (!probe) return nullptr;
  VRENK_descriptor_p d = desc(probe);
  long bytes = d->size;
  for (int k = 0; k < d->rank; ++k) bytes *= d->subgrid_sizes[k];
  if (!d->local_data_address) bytes = 0;
  storage = std::make_unique<EdgeStorage>(static_cast<size_t>(bytes));
  std::vector<int> e(ext), blocks(d->block_sizes, d->block_sizes + d->rank),
      starts(d->block_start, d->block_start + d->rank);
  KOV_array_t a = nullptr;
  // The array is laid over the caller's memory, so storage has to outlive the returned handle.
  // EXPECT_EQ is used because ASSERT_EQ returns without a value and cannot stand in a function
  // that returns a handle.
  EXPECT_EQ(KOV_declare_detailed(&a, storage->data(), d->rank, e.data(), static_cast<KOV_data_type>(type),
                                 blocks.data(), starts.data(), nullptr,
                                 static_cast<KOV_pgrid_t>(d->procgrid_descriptor), KOV_DONOT_ALLOCATE),
            0);
  // d is read up to the call above, so the probe can be freed only now.
  KOV_free(&probe);
  return a;
}

// Maps form and conj to the six functions. The addto pair takes v as fourth argument, which moves
// the axis numbers one place on; the other forms ignore v.
int call(const Case &c, KOV_array_t y, KOV_array_t a, KOV_array_t x, KOV_array_t v) {
  switch (c.form) {
    case Form::plain:
      return c.conj ? KOV_mat_vec_mult_c1(y, a, x, c.y_axis, c.row, c.col, c.x_axis)
                    : KOV_mat_vec_mult(y, a, x, c.y_axis, c.row, c.col, c.x_axis);
    case Form::noadd:
      return c.conj ? KOV_mat_vec_mult_c1_noadd(y, a, x, c.y_axis, c.row, c.col, c.x_axis)
                    : KOV_mat_vec_mult_noadd(y, a, x, c.y_axis, c.row, c.col, c.x_axis);
    default:
      return c.conj ? KOV_mat_vec_mult_c1_addto(y, a, x, v, c.y_axis, c.row, c.col, c.x_axis)
                    : KOV_mat_vec_mult_addto(y, a, x, v, c.y_axis, c.row, c.col, c.x_axis);
  }
}

// base + op(A) x instance by instance through zgemv_; scale gets, per
// element of y, |base| + sum |A| |x| for the error bound.
std::vector<cplx> reference(const Case &c, const std::vector<cplx> &a, const std::vector<cplx> &x,
                            std::vector<cplx> base, const std::vector<int> &y_ext,
                            const std::vector<int> &x_ext, std::vector<double> &scale) {
  const int m = c.a_ext[c.row], n = c.a_ext[c.col], one = 1;
  const cplx unit = 1;
  scale.assign(base.size(), 0);
  // One pass per combination of indices on the axes other than row and col: extents {3, 21, 17}
  // with row 1 and col 2 give three separate 21 x 17 products.
  for_each_instance(c.a_ext, c.row, c.col, [&](const std::vector<int> &inst) {
    std::vector<cplx> am(static_cast<size_t>(m) * n), xv(n), yv(m);
    std::vector<double> s(m, 0);
    for (int i = 0; i < m; ++i) yv[i] = base[vector_index(y_ext, c.y_axis, inst, i)];
    for (int j = 0; j < n; ++j) xv[j] = x[vector_index(x_ext, c.x_axis, inst, j)];
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) {
        const cplx e = a[matrix_index(c.a_ext, c.row, c.col, inst, i, j)];
        // Column-major with m as leading dimension, as zgemv_ reads it: with m = 21, element (2,
        // 3) goes to 2 + 21 * 3 = 65. The conjugate is taken while copying because zgemv_ offers
        // it only together with the transpose.
        am[i + static_cast<size_t>(m) * j] = c.conj ? std::conj(e) : e;
        s[i] += std::abs(e) * std::abs(xv[j]);
      }
    // The base has to enter the bound before zgemv_ overwrites yv with the result.
    for (int i = 0; i < m; ++i) s[i] += std::abs(yv[i]);
    zgemv_("N", &m, &n, &unit, am.data(), &m, xv.data(), &one, &unit, yv.data(), &one);
    for (int i = 0; i < m; ++i) {
      const long k = vector_index(y_ext, c.y_axis, inst, i);
      base[k] = yv[i];
      scale[k] = s[i];
    }
  });
  return base;
}

// In each pass fills the operands, gathers snapshots, calls the library and compares with
// reference run on the snapshots. They are taken first because the call overwrites y, and a
// changed A or x would otherwise spoil the expected value too.
void run(const Case &c) {
  SCOPED_TRACE(c.name);
  const int m = c.a_ext[c.row], n = c.a_ext[c.col];
  // Puts the vector's length on its own axis among A's instance extents. For {2, 9, 3, 11} with
  // row 3 and col 1, y with axis 2 has extents {2, 3, 11} and x with axis 0 has {9, 2, 3}.
  const std::vector<int> y_ext = vector_extents(c.a_ext, c.row, c.col, m, c.y_axis);
  const std::vector<int> x_ext = vector_extents(c.a_ext, c.row, c.col, n, c.x_axis);
  KOV_array_t a = declare(c.a, c.a_ext, c.type);
  KOV_array_t y = declare(c.y, y_ext, c.type);
  // Holds x's memory when x_at_edge is set. It is unmapped when run returns, after x has been
  // freed.
  std::unique_ptr<EdgeStorage> edge;
  KOV_array_t x = c.x_at_edge ? declare_at_edge(c.x, x_ext, c.type, edge) : declare(c.x, x_ext, c.type);
  KOV_array_t v = c.form == Form::addto ? declare(c.v, y_ext, c.type) : nullptr;
  ASSERT_TRUE(a && y && x);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first call" : "second call");
    // The seeds move on by one in the second pass, so values kept over from the first call would
    // not give the right product.
    fill(a, 11 + pass);
    fill(y, 12 + pass);
    fill(x, 13 + pass);
    if (v) fill(v, 14 + pass);
    const std::vector<cplx> a0 = gather(a), x0 = gather(x), y0 = gather(y);
    // For noadd the expected base is zeros although y has just been filled, so a call that added
    // to the old y would fail.
    std::vector<cplx> base = c.form == Form::addto  ? gather(v)
                             : c.form == Form::noadd ? std::vector<cplx>(y0.size())
                                                     : y0;
    const int rc = call(c, y, a, x, v);
    EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
    std::vector<double> scale;
    const std::vector<cplx> want = reference(c, a0, x0, base, y_ext, x_ext, scale);
    // Errors are measured against the bound in scale, not against the result, so an element where
    // large terms cancel is not held to an impossible accuracy.
    const double err = scaled_error(gather(y), want, scale);
    EXPECT_LE(err, tolerance(c.type));
    EXPECT_TRUE(gather(a) == a0) << "A changed";
    EXPECT_TRUE(gather(x) == x0) << "x changed";
  }
  for (KOV_array_t *h : {&a, &y, &x, &v}) {
    if (*h) {
      EXPECT_EQ(KOV_free(h), 0);
    }
  }
}

class MatVec : public Session {};

TEST_F(MatVec, EveryInstanceMatchesTheSerialProduct) {
  const Layout dflt{};
  const Layout whole = held_whole();
  // Inner braces hold name, type, A's extents, row axis, column axis, A's layout, y's axis and
  // layout, x's axis and layout. In the rank 4 case {2, 9, 3, 11} with axes 3 and 1 means 11 x 9
  // matrices, one for each of the 2 * 3 = 6 index pairs on axes 0 and 2.
  const std::vector<Case> cases = {
      {{"double, rank 2, vectors on their default layouts", KOV_TYPE_REAL8, {50, 37}, 0, 1,
        on(square, {8, 5}), 0, dflt, 0, dflt}},
      {{"float, row axis above column axis, y on a line in blocks of 3", KOV_TYPE_REAL4, {23, 31}, 1, 0,
        on(square, {4, 6}), 0, on(line, {3}), 0, dflt}},
      {{"complex, _c1_addto, x and v each held by one process", KOV_TYPE_CMPX8, {19, 26}, 0, 1,
        on(square, {5, 5}), 0, on(line, {2}), 0, whole}, Form::addto, true, whole},
      {{"double complex, _c1_noadd, rank 3 stack on matrix axes 1 and 2", KOV_TYPE_CMPX16, {3, 21, 17}, 1, 2,
        on(stack, {1, 4, 3}), 1, dflt, 1, on(column_line, {1, 5})}, Form::noadd, true},
      {{"double complex, rank 3, instances spread over processes", KOV_TYPE_CMPX16, {4, 33, 27}, 1, 2,
        on(cube, {2, 6, 5}), 1, dflt, 1, dflt}},
      {{"double, vector axis below both matrix axes", KOV_TYPE_REAL8, {4, 13, 11}, 1, 2, on(cube, {1, 3, 4}), 0,
        dflt, 1, on(column_line, {2, 3})}},
      {{"double, rank 4, matrix axes 3 and 1, instance axes 0 and 2", KOV_TYPE_REAL8, {2, 9, 3, 11}, 3, 1,
        on(four, {1, 2, 3, 4}), 2, dflt, 0, dflt}},
      {{"float, instance axis between the matrix axes, one instance per process", KOV_TYPE_REAL4, {9, 5, 7}, 0,
        2, on(middle, {9, 1, 7}), 0, dflt, 1, dflt}, Form::noadd},
      {{"complex, non-zero block starts on both matrix axes", KOV_TYPE_CMPX8, {17, 15}, 0, 1,
        on(square, {4, 3}, {square_rows(np()) - 1, np() / square_rows(np()) - 1}), 0, dflt, 0, dflt}},
      {{"double, instance blocks larger than the even share", KOV_TYPE_REAL8, {5, 8, 6}, 1, 2,
        on(cube, {4, 3, 2}), 0, dflt, 0, dflt}, Form::addto, false, dflt},
      {{"double, _noadd on a 1 x P grid with blocks that do not divide", KOV_TYPE_REAL8, {29, 33}, 0, 1,
        on(row_grid, {29, 5}), 0, whole, 0, on(line, {7})}, Form::noadd},
      {{"double complex, _c1 with the matrix transposed in its axes", KOV_TYPE_CMPX16, {14, 22}, 1, 0,
        on(square, {3, 7}), 0, dflt, 0, dflt}, Form::plain, true},
      {{"double, matrix held whole by one process", KOV_TYPE_REAL8, {6, 9}, 0, 1, whole, 0, dflt, 0, dflt}},
  };
  // A failed ASSERT in run leaves only run, so the remaining cases still execute.
  for (const Case &c : cases) run(c);
}

// A matrix on a grid of all processes but the last, its vectors on all.
// A run of its own: the grid layer's context cache keeps this grid's map on
// every process, and a slice grid of a later instance-wise call that
// repeats the map on one process only would find it there alone.
TEST_F(MatVec, MatrixOnSomeProcessesVectorsOnAll) {
  run({{"double, matrix on all processes but one, vectors on all", KOV_TYPE_REAL8, {12, 10}, 0, 1,
        on(fewer, {5, 3}, {}, first_procs), 0, Layout{}, 0, on(line, {4})}});
  run({{"complex, _c1_addto, transposed, matrix on all processes but one", KOV_TYPE_CMPX8, {9, 14}, 1, 0,
        on(fewer, {2, 3}, {}, first_procs), 0, on(line, {3}), 0, Layout{}}, Form::addto, true, held_whole()});
}

// The complex gemv kernel of some BLAS builds reads one element past the
// end of x when the local rows leave two over a multiple of four: x's
// local share ends where readable memory ends, so such a read faults.
TEST_F(MatVec, VectorEndingAtUnreadableMemory) {
  for (int type : {KOV_TYPE_CMPX16, KOV_TYPE_CMPX8})
    for (int rows : {6, 22}) {
      // With the row block equal to rows on a 1 x P grid, each process holds full columns, dealt
      // out one by one. For P = 4 there are 18 columns, so two processes hold five of them and two
      // hold four; x in blocks of 1 splits the same way.
      Case c{{"complex, x ending at an unreadable page", type, {rows, 4 * np() + 2}, 0, 1,
              on(row_grid, {rows, 1}), 0, Layout{}, 0, on(line, {1})}};
      c.x_at_edge = true;
      run(c);
      c.conj = true;
      run(c);
    }
}

// 1000 x 800 in blocks of 32 on the most square grid: the library's
// product against pdgemv_ on the same descriptor, with y and x as columns
// laid out with A's rows and columns.
TEST_F(MatVec, LargeMatrixAgreesWithPdgemv) {
  const int m = 1000, n = 800, one = 1;
  KOV_pgrid_t g = movers::make_grid(square(np()));
  KOV_array_t a = movers::make_array(g, {m, n}, KOV_TYPE_REAL8, {32, 32});
  KOV_array_t ycol = movers::make_array(g, {m, 1}, KOV_TYPE_REAL8, {32, 1});
  KOV_array_t xcol = movers::make_array(g, {n, 1}, KOV_TYPE_REAL8, {32, 1});
  KOV_array_t y = nullptr, x = nullptr;
  ASSERT_EQ(KOV_declare(&y, 1, const_cast<int *>(&m), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&x, 1, const_cast<int *>(&n), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  // A column of one column has the linear indices of the vector.
  fill(a, 5);
  fill(y, 6);
  fill(ycol, 6);
  fill(x, 7);
  fill(xcol, 7);
  ASSERT_EQ(gather(y), gather(ycol));
  // The plain form adds to y, which matches the factor 1 passed to pdgemv_ as both alpha and beta.
  EXPECT_TRUE(everywhere(KOV_mat_vec_mult(y, a, x, 0, 0, 1, 0) == 0));

  int da[9], dy[9], dx[9], type;
  void *pa, *py, *px;
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(a, da, &type, &pa), 0);
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(ycol, dy, &type, &py), 0);
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(xcol, dx, &type, &px), 0);
  const double unit = 1;
  // A one-column array lies in a single process column, so on a 2 x 2 grid two processes hold none
  // of it. Where the local pointer is null, this address is passed instead.
  double spare = 0;
  // da[1] is the BLACS context, negative on a process outside the grid; such a process must not
  // enter pdgemv_.
  if (da[1] >= 0)
    pdgemv_("N", &m, &n, &unit, static_cast<double *>(pa), &one, &one, da,
            px ? static_cast<double *>(px) : &spare, &one, &one, dx, &one, &unit,
            py ? static_cast<double *>(py) : &spare, &one, &one, dy, &one);
  const std::vector<cplx> got = gather(y), want = gather(ycol);
  // The largest difference is set against the largest element of the result, so tiny elements do
  // not dominate. The limit 1e-14 is about 45 times the double epsilon of 2.2e-16.
  double err = 0, big = 0;
  for (int i = 0; i < m; ++i) {
    err = std::max(err, std::abs(got[i] - want[i]));
    big = std::max(big, std::abs(want[i]));
  }
  EXPECT_LE(err / big, 1e-14);
  for (KOV_array_t *h : {&a, &ycol, &xcol, &y, &x}) EXPECT_EQ(KOV_free(h), 0);
  // The grid goes last because a, ycol and xcol were made on it.
  KOV_free_process_grid(&g);
}

// The refusals, in the order of the checks, at levels 0 and 2.
TEST_F(MatVec, RefusalsAnswerTheirCodeAndLeaveYAsTheFormSetIt) {
  // The first four fit together as a 5 x 7 product. The rest serve to break one rule at a time, in
  // rank, extent or type, so that the intended check is the one that refuses.
  struct Ops {
    KOV_array_t a, y, x, v, y6, x8, y2, x2, yf, xf, a3, y3, x3, ai, yi, xi;
  } o{};
  auto decl = [](std::vector<int> e, int type) {
    KOV_array_t h = nullptr;
    EXPECT_EQ(KOV_declare(&h, static_cast<int>(e.size()), e.data(), static_cast<KOV_data_type>(type), nullptr,
                          KOV_USE_MALLOC),
              0);
    // The seed depends only on rank and type, so y and v start with equal values; the refill
    // before each call tells them apart.
    fill(h, 40 + static_cast<int>(e.size()) + type % 7);
    return h;
  };
  o.a = decl({5, 7}, KOV_TYPE_REAL8);
  o.y = decl({5}, KOV_TYPE_REAL8);
  o.x = decl({7}, KOV_TYPE_REAL8);
  o.v = decl({5}, KOV_TYPE_REAL8);
  o.y6 = decl({6}, KOV_TYPE_REAL8);
  o.x8 = decl({8}, KOV_TYPE_REAL8);
  o.y2 = decl({5, 1}, KOV_TYPE_REAL8);
  o.x2 = decl({7, 1}, KOV_TYPE_REAL8);
  o.yf = decl({5}, KOV_TYPE_REAL4);
  o.xf = decl({7}, KOV_TYPE_REAL4);
  o.a3 = decl({3, 5, 7}, KOV_TYPE_REAL8);
  o.y3 = decl({4, 5}, KOV_TYPE_REAL8);
  o.x3 = decl({3, 7}, KOV_TYPE_REAL8);
  o.ai = decl({5, 7}, KOV_TYPE_INT4);
  o.yi = decl({5}, KOV_TYPE_INT4);
  o.xi = decl({7}, KOV_TYPE_INT4);

  // What the result must hold after a refusal. It follows the form, not the error: plain keeps y,
  // noadd has cleared it and addto has copied v into it.
  enum class After { unchanged, zero, v };
  struct Row {
    const char *name;
    std::function<int()> call;
    KOV_array_t *result;
    int code;
    const char *code_name;
    const char *positions;  // "" for a report without argument numbers
    After after;
  };
  // Positions count from 1: y, A and x are 1 to 3, then y's axis 4, row axis 5, column axis 6 and
  // x's axis 7. In the addto forms v is argument 4 and the axes become 5 to 8, so equal row and
  // column axes are reported as "6, 7" there.
  const std::vector<Row> rows = {
      {"row axis equals column axis", [&] { return KOV_mat_vec_mult(o.y, o.a, o.x, 0, 0, 0, 0); }, &o.y,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "5, 6", After::unchanged},
      {"_addto: row axis equals column axis", [&] { return KOV_mat_vec_mult_addto(o.y, o.a, o.x, o.v, 0, 1, 1, 0); },
       &o.y, KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "6, 7", After::v},
      {"column axis beyond the rank", [&] { return KOV_mat_vec_mult_noadd(o.y, o.a, o.x, 0, 0, 2, 0); }, &o.y,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "5, 6", After::zero},
      {"negative row axis", [&] { return KOV_mat_vec_mult(o.y, o.a, o.x, 0, -1, 1, 0); }, &o.y,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "5, 6", After::unchanged},
      {"_addto: y axis out of range", [&] { return KOV_mat_vec_mult_addto(o.y, o.a, o.x, o.v, 1, 0, 1, 0); },
       &o.y, KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "5", After::v},
      {"y axis out of range", [&] { return KOV_mat_vec_mult(o.y, o.a, o.x, -1, 0, 1, 0); }, &o.y,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "4", After::unchanged},
      {"x axis out of range", [&] { return KOV_mat_vec_mult_noadd(o.y, o.a, o.x, 0, 0, 1, 1); }, &o.y,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "7", After::zero},
      {"_c1_addto: x axis out of range",
       [&] { return KOV_mat_vec_mult_c1_addto(o.y, o.a, o.x, o.v, 0, 0, 1, 3); }, &o.y, KOV_ERR_ARG_AXISNUM,
       "KOV_ERR_ARG_AXISNUM", "8", After::v},
      {"x of rank 2", [&] { return KOV_mat_vec_mult(o.y, o.a, o.x2, 0, 0, 1, 0); }, &o.y, KOV_ERR_MATCH_RANK,
       "KOV_ERR_MATCH_RANK", "2, 3", After::unchanged},
      {"y of rank 2", [&] { return KOV_mat_vec_mult_noadd(o.y2, o.a, o.x, 0, 0, 1, 0); }, &o.y2,
       KOV_ERR_MATCH_RANK, "KOV_ERR_MATCH_RANK", "1, 2", After::zero},
      {"y's extent is not A's row count", [&] { return KOV_mat_vec_mult(o.y6, o.a, o.x, 0, 0, 1, 0); }, &o.y6,
       KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS", "1, 2", After::unchanged},
      {"x's extent is not A's column count", [&] { return KOV_mat_vec_mult(o.y, o.a, o.x8, 0, 0, 1, 0); }, &o.y,
       KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS", "2, 3", After::unchanged},
      {"y float, A double", [&] { return KOV_mat_vec_mult(o.yf, o.a, o.x, 0, 0, 1, 0); }, &o.yf,
       KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE", "1, 2", After::unchanged},
      {"x float, y double", [&] { return KOV_mat_vec_mult_noadd(o.y, o.a, o.xf, 0, 0, 1, 0); }, &o.y,
       KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE", "2, 3", After::zero},
      {"_c1_noadd on double", [&] { return KOV_mat_vec_mult_c1_noadd(o.y, o.a, o.x, 0, 0, 1, 0); }, &o.y,
       KOV_ERR_CONJG_INVAL, "KOV_ERR_CONJG_INVAL", "", After::zero},
      {"_c1_addto on double", [&] { return KOV_mat_vec_mult_c1_addto(o.y, o.a, o.x, o.v, 0, 0, 1, 0); }, &o.y,
       KOV_ERR_CONJG_INVAL, "KOV_ERR_CONJG_INVAL", "", After::v},
      {"y's instance extent is not A's", [&] { return KOV_mat_vec_mult(o.y3, o.a3, o.x3, 1, 1, 2, 1); }, &o.y3,
       KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS", "1, 2", After::unchanged},
      {"integer arrays", [&] { return KOV_mat_vec_mult(o.yi, o.ai, o.xi, 0, 0, 1, 0); }, &o.yi,
       KOV_ERR_ARG_DTYPE, "KOV_ERR_ARG_DTYPE", "", After::unchanged},
  };
  for (int level : {0, 2}) {
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
      // A seed outside those of decl makes y differ from v, so that the outcomes in After can be
      // told apart. It also undoes what the previous row left in y.
      fill(*r.result, 77);
      const std::vector<cplx> before = gather(*r.result), v = gather(o.v);
      ASSERT_EQ(KOV_set_safety(level), 0);
      kovtest::Capture err(2);
      const int rc = r.call();
      const std::string printed = err.text();
      ASSERT_EQ(KOV_set_safety(0), 0);
      EXPECT_TRUE(everywhere(rc == r.code)) << "code " << rc;
      std::string want;
      if (level > 0) {
        // The report names KOV_mat_vec_mult whichever form was called. On process 0 the first row
        // expects "KOV error: KOV_mat_vec_mult (process 0), error = KOV_ERR_ARG_AXISNUM for
        // arguments 5, 6".
        want = "KOV error: KOV_mat_vec_mult (process " + std::to_string(kovtest::world_rank()) +
               "), error = " + r.code_name;
        if (*r.positions) want += std::string(" for arguments ") + r.positions;
        want += "\n";
      }
      // Comparing the whole text also catches a second report, and at level 0 any output at all.
      EXPECT_EQ(printed, want);
      const std::vector<cplx> after = gather(*r.result);
      const std::vector<cplx> expected = r.after == After::zero ? std::vector<cplx>(after.size())
                                         : r.after == After::v  ? v
                                                                : before;
      EXPECT_TRUE(after == expected) << "y is not as the form left it";
    }
  }
  for (KOV_array_t *h : {&o.a, &o.y, &o.x, &o.v, &o.y6, &o.x8, &o.y2, &o.x2, &o.yf, &o.xf, &o.a3, &o.y3, &o.x3,
                         &o.ai, &o.yi, &o.xi})
    EXPECT_EQ(KOV_free(h), 0);
}

}  // namespace
