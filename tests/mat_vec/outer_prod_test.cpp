// The outer product A := (A, B or 0) + x op(y)^T on arrays of rank 2 to 4,
// against zgeru_ / zgerc_ on the gathered data instance by instance. Each
// case runs twice, x and y must come out unchanged, and a refused call
// answers its code on every process, prints its one report above level 0
// and leaves A as the form set it before the checks.
#include "mat_vec_support.h"

namespace {

using namespace mv;

// The starting value for the update: A itself for plain, zeros for noadd, the array b for addto.
enum class Form { plain, noadd, addto };

// A flat aggregate filled by position. x runs along axis row of A and y along axis col; x_axis and
// y_axis say where those lengths sit in the vectors' own extents.
struct Case {
  const char *name;
  int type;
  std::vector<int> a_ext;
  int row, col;
  Layout a;
  int x_axis;
  Layout x;
  int y_axis;
  Layout y;
  Form form = Form::plain;
  // Selects the _c2 functions, which conjugate y and not x. On float they are refused with
  // KOV_ERR_CONJG_INVAL.
  bool conj = false;
  Layout b = {};
};

// Maps form and conj to the six functions. The addto pair takes b as fourth argument, ahead of the
// four axis numbers, which shifts their positions in error reports by one.
int call(const Case &c, KOV_array_t a, KOV_array_t x, KOV_array_t y, KOV_array_t b) {
  switch (c.form) {
    case Form::plain:
      return c.conj ? KOV_outer_prod_c2(a, x, y, c.row, c.col, c.x_axis, c.y_axis)
                    : KOV_outer_prod(a, x, y, c.row, c.col, c.x_axis, c.y_axis);
    case Form::noadd:
      return c.conj ? KOV_outer_prod_c2_noadd(a, x, y, c.row, c.col, c.x_axis, c.y_axis)
                    : KOV_outer_prod_noadd(a, x, y, c.row, c.col, c.x_axis, c.y_axis);
    default:
      return c.conj ? KOV_outer_prod_c2_addto(a, x, y, b, c.row, c.col, c.x_axis, c.y_axis)
                    : KOV_outer_prod_addto(a, x, y, b, c.row, c.col, c.x_axis, c.y_axis);
  }
}

// base + x op(y)^T instance by instance through zgeru_ (zgerc_ for the
// conjugate); scale gets |base| + |x| |y| per element of A.
std::vector<cplx> reference(const Case &c, std::vector<cplx> base, const std::vector<cplx> &x,
                            const std::vector<cplx> &y, const std::vector<int> &x_ext,
                            const std::vector<int> &y_ext, std::vector<double> &scale) {
  const int m = c.a_ext[c.row], n = c.a_ext[c.col], one = 1;
  const cplx unit = 1;
  scale.assign(base.size(), 0);
  // Each instance is a full m x n update with the other axes held fixed: {4, 13, 11} with row 1
  // and col 2 gives four updates of 13 x 11.
  for_each_instance(c.a_ext, c.row, c.col, [&](const std::vector<int> &inst) {
    std::vector<cplx> am(static_cast<size_t>(m) * n), xv(m), yv(n);
    for (int i = 0; i < m; ++i) xv[i] = x[vector_index(x_ext, c.x_axis, inst, i)];
    for (int j = 0; j < n; ++j) yv[j] = y[vector_index(y_ext, c.y_axis, inst, j)];
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) am[i + static_cast<size_t>(m) * j] = base[matrix_index(c.a_ext, c.row, c.col, inst, i, j)];
    // zgerc_ conjugates its second vector itself, so yv is passed as stored. With single elements
    // x = y = i, zgeru_ adds -1 and zgerc_ adds 1.
    if (c.conj)
      zgerc_(&m, &n, &unit, xv.data(), &one, yv.data(), &one, am.data(), &m);
    else
      zgeru_(&m, &n, &unit, xv.data(), &one, yv.data(), &one, am.data(), &m);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) {
        const long k = matrix_index(c.a_ext, c.row, c.col, inst, i, j);
        // Must be read before the next line replaces base[k] with the result. Each element
        // receives a single product, so the bound needs no sum as in the matrix-vector test.
        scale[k] = std::abs(base[k]) + std::abs(xv[i]) * std::abs(yv[j]);
        base[k] = am[i + static_cast<size_t>(m) * j];
      }
  });
  return base;
}

// Fills, gathers, calls and compares twice with different seeds. The expected value comes from the
// snapshots, so a call that altered x or y is reported as such and does not also shift the
// reference.
void run(const Case &c) {
  SCOPED_TRACE(c.name);
  const int m = c.a_ext[c.row], n = c.a_ext[c.col];
  // The length m takes position x_axis among the instance extents: {4, 13, 11} with row 2, col 1
  // and x_axis 0 gives x the extents {11, 4}, and y with axis 0 gets {13, 4}.
  const std::vector<int> x_ext = vector_extents(c.a_ext, c.row, c.col, m, c.x_axis);
  const std::vector<int> y_ext = vector_extents(c.a_ext, c.row, c.col, n, c.y_axis);
  KOV_array_t a = declare(c.a, c.a_ext, c.type);
  KOV_array_t x = declare(c.x, x_ext, c.type);
  KOV_array_t y = declare(c.y, y_ext, c.type);
  KOV_array_t b = c.form == Form::addto ? declare(c.b, c.a_ext, c.type) : nullptr;
  ASSERT_TRUE(a && x && y);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first call" : "second call");
    fill(a, 21 + pass);
    fill(x, 22 + pass);
    fill(y, 23 + pass);
    if (b) fill(b, 24 + pass);
    const std::vector<cplx> a0 = gather(a), x0 = gather(x), y0 = gather(y);
    // For noadd A still holds the values from fill, so expecting a base of zeros shows whether
    // they were discarded.
    const std::vector<cplx> base = c.form == Form::addto  ? gather(b)
                                   : c.form == Form::noadd ? std::vector<cplx>(a0.size())
                                                           : a0;
    const int rc = call(c, a, x, y, b);
    EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
    std::vector<double> scale;
    const std::vector<cplx> want = reference(c, base, x0, y0, x_ext, y_ext, scale);
    // The bound grows with the base and the product, so cancellation between the two does not
    // count as an error.
    EXPECT_LE(scaled_error(gather(a), want, scale), tolerance(c.type));
    EXPECT_TRUE(gather(x) == x0) << "x changed";
    EXPECT_TRUE(gather(y) == y0) << "y changed";
  }
  for (KOV_array_t *h : {&a, &x, &y, &b}) {
    if (*h) {
      EXPECT_EQ(KOV_free(h), 0);
    }
  }
}

// 2 x 3 on six processes, the most square grid otherwise.
std::vector<int> two_by_three(int p) { return p == 6 ? std::vector<int>{2, 3} : square(p); }

class OuterProd : public Session {};

TEST_F(OuterProd, EveryInstanceMatchesTheSerialUpdate) {
  const Layout dflt{};
  const Layout whole = held_whole();
  // Fields by position: name, type, A's extents, row and column axis, A's layout, x's axis and
  // layout, y's axis and layout, then form, conj and b's layout. The 300 x 200 cases end in short
  // blocks: 300 = 9 * 32 + 12 and 200 = 6 * 32 + 8, so on a 2 x 3 grid the process rows hold 160
  // and 140 rows.
  const std::vector<Case> cases = {
      {"double complex 300 x 200, _c2: A + x y^H", KOV_TYPE_CMPX16, {300, 200}, 0, 1,
       on(two_by_three, {32, 32}), 0, dflt, 0, dflt, Form::plain, true},
      {"double complex 300 x 200, _c2_noadd", KOV_TYPE_CMPX16, {300, 200}, 0, 1, on(two_by_three, {32, 32}), 0,
       dflt, 0, on(line, {17}), Form::noadd, true},
      {"double complex 300 x 200, _c2_addto, B on another layout", KOV_TYPE_CMPX16, {300, 200}, 0, 1,
       on(two_by_three, {32, 32}), 0, dflt, 0, dflt, Form::addto, true, on(row_grid, {300, 9})},
      {"float, row axis above column axis, x held by one process", KOV_TYPE_REAL4, {23, 31}, 1, 0,
       on(square, {4, 6}), 0, whole, 0, on(line, {3})},
      {"double, _noadd, rank 3, instances spread over processes", KOV_TYPE_REAL8, {4, 13, 11}, 1, 2,
       on(cube, {2, 3, 4}), 1, dflt, 1, dflt, Form::noadd},
      {"complex, _c2_addto, rank 3 stack, B held by one process", KOV_TYPE_CMPX8, {3, 21, 17}, 1, 2,
       on(stack, {1, 4, 3}), 1, on(column_line, {1, 5}), 1, dflt, Form::addto, true, whole},
      {"double, vector axes below both matrix axes", KOV_TYPE_REAL8, {4, 13, 11}, 2, 1, on(cube, {1, 3, 4}), 0,
       dflt, 0, on(column_line, {2, 3})},
      {"double, rank 4, matrix axes 3 and 1, instance axes 0 and 2", KOV_TYPE_REAL8, {2, 9, 3, 11}, 3, 1,
       on(four, {1, 2, 3, 4}), 2, dflt, 0, dflt},
      {"float, instance axis between the matrix axes, one instance per process", KOV_TYPE_REAL4, {9, 5, 7}, 0,
       2, on(middle, {9, 1, 7}), 0, dflt, 1, dflt, Form::addto, false, dflt},
      {"complex, non-zero block starts on both matrix axes", KOV_TYPE_CMPX8, {17, 15}, 0, 1,
       on(square, {4, 3}, {square_rows(np()) - 1, np() / square_rows(np()) - 1}), 0, dflt, 0, dflt},
      {"double, instance blocks larger than the even share", KOV_TYPE_REAL8, {5, 8, 6}, 2, 1,
       on(cube, {4, 3, 2}), 0, dflt, 0, dflt},
      {"double complex, _c2 with the matrix transposed in its axes", KOV_TYPE_CMPX16, {14, 22}, 1, 0,
       on(square, {3, 7}), 0, dflt, 0, dflt, Form::plain, true},
      {"double, matrix held whole by one process", KOV_TYPE_REAL8, {6, 9}, 0, 1, whole, 0, dflt, 0, dflt},
  };
  for (const Case &c : cases) run(c);
}

// A run of its own, as in the matrix-vector tests: a grid over some
// processes.
TEST_F(OuterProd, MatrixOnSomeProcessesVectorsOnAll) {
  // Row axis 1 and column axis 0 on {12, 10} give x 10 elements and y 12. B has a default layout
  // of its own, not A's.
  run({"double, matrix on all processes but one", KOV_TYPE_REAL8, {12, 10}, 1, 0, on(fewer, {5, 3}, {}, first_procs),
       0, Layout{}, 0, on(line, {4}), Form::addto, false, Layout{}});
}

TEST_F(OuterProd, RefusalsAnswerTheirCodeAndLeaveAAsTheFormSetIt) {
  struct Ops {
    // a, x, y and b fit together as a 5 x 7 update; the others serve to break one rule at a time.
    // af, xf and yf agree in type, so _c2_noadd on them is refused for the conjugate and not for a
    // type mismatch.
    KOV_array_t a, x, y, b, x6, y8, x2, y2, xf, yf, af, a3, x3, y3, ai, xi, yi;
  } o{};
  auto decl = [](std::vector<int> e, int type) {
    KOV_array_t h = nullptr;
    EXPECT_EQ(KOV_declare(&h, static_cast<int>(e.size()), e.data(), static_cast<KOV_data_type>(type), nullptr,
                          KOV_USE_MALLOC),
              0);
    // Rank and type alone set the seed, so a and b begin with equal contents until the loop
    // refills the result.
    fill(h, 50 + static_cast<int>(e.size()) + type % 7);
    return h;
  };
  o.a = decl({5, 7}, KOV_TYPE_REAL8);
  o.x = decl({5}, KOV_TYPE_REAL8);
  o.y = decl({7}, KOV_TYPE_REAL8);
  o.b = decl({5, 7}, KOV_TYPE_REAL8);
  o.x6 = decl({6}, KOV_TYPE_REAL8);
  o.y8 = decl({8}, KOV_TYPE_REAL8);
  o.x2 = decl({5, 1}, KOV_TYPE_REAL8);
  o.y2 = decl({7, 1}, KOV_TYPE_REAL8);
  o.xf = decl({5}, KOV_TYPE_REAL4);
  o.yf = decl({7}, KOV_TYPE_REAL4);
  o.af = decl({5, 7}, KOV_TYPE_REAL4);
  o.a3 = decl({3, 5, 7}, KOV_TYPE_REAL8);
  o.x3 = decl({4, 5}, KOV_TYPE_REAL8);
  o.y3 = decl({3, 7}, KOV_TYPE_REAL8);
  o.ai = decl({5, 7}, KOV_TYPE_INT4);
  o.xi = decl({5}, KOV_TYPE_INT4);
  o.yi = decl({7}, KOV_TYPE_INT4);

  // The form's effect on A shows even when the call is refused: kept for plain, cleared for noadd,
  // replaced by b for addto.
  enum class After { unchanged, zero, b };
  struct Row {
    const char *name;
    std::function<int()> call;
    KOV_array_t *result;
    int code;
    const char *code_name;
    const char *positions;
    After after;
  };
  // Positions count from 1: A, x and y are 1 to 3, row axis 4, column axis 5, x's axis 6 and y's
  // axis 7. With b as argument 4 the axes become 5 to 8, so a bad x axis is reported as 6 without
  // b and as 7 with it.
  const std::vector<Row> rows = {
      {"row axis equals column axis", [&] { return KOV_outer_prod(o.a, o.x, o.y, 1, 1, 0, 0); }, &o.a,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "4, 5", After::unchanged},
      {"_addto: column axis beyond the rank", [&] { return KOV_outer_prod_addto(o.a, o.x, o.y, o.b, 0, 2, 0, 0); },
       &o.a, KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "5, 6", After::b},
      {"x axis out of range", [&] { return KOV_outer_prod_noadd(o.a, o.x, o.y, 0, 1, 1, 0); }, &o.a,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "6", After::zero},
      {"_addto: x axis out of range", [&] { return KOV_outer_prod_addto(o.a, o.x, o.y, o.b, 0, 1, -1, 0); }, &o.a,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "7", After::b},
      {"y axis out of range", [&] { return KOV_outer_prod(o.a, o.x, o.y, 0, 1, 0, 1); }, &o.a,
       KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "7", After::unchanged},
      {"_c2_addto: y axis out of range", [&] { return KOV_outer_prod_c2_addto(o.a, o.x, o.y, o.b, 0, 1, 0, 2); },
       &o.a, KOV_ERR_ARG_AXISNUM, "KOV_ERR_ARG_AXISNUM", "8", After::b},
      {"x of rank 2", [&] { return KOV_outer_prod(o.a, o.x2, o.y, 0, 1, 0, 0); }, &o.a, KOV_ERR_MATCH_RANK,
       "KOV_ERR_MATCH_RANK", "1, 2", After::unchanged},
      {"y of rank 2", [&] { return KOV_outer_prod_noadd(o.a, o.x, o.y2, 0, 1, 0, 0); }, &o.a, KOV_ERR_MATCH_RANK,
       "KOV_ERR_MATCH_RANK", "1, 3", After::zero},
      {"x's extent is not A's row count", [&] { return KOV_outer_prod(o.a, o.x6, o.y, 0, 1, 0, 0); }, &o.a,
       KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS", "1, 2", After::unchanged},
      {"y's extent is not A's column count", [&] { return KOV_outer_prod(o.a, o.x, o.y8, 0, 1, 0, 0); }, &o.a,
       KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS", "1, 3", After::unchanged},
      {"x float, A double", [&] { return KOV_outer_prod(o.a, o.xf, o.y, 0, 1, 0, 0); }, &o.a,
       KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE", "1, 2", After::unchanged},
      {"y float, A double", [&] { return KOV_outer_prod_addto(o.a, o.x, o.yf, o.b, 0, 1, 0, 0); }, &o.a,
       KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE", "1, 3", After::b},
      {"_c2_noadd on float", [&] { return KOV_outer_prod_c2_noadd(o.af, o.xf, o.yf, 0, 1, 0, 0); }, &o.af,
       KOV_ERR_CONJG_INVAL, "KOV_ERR_CONJG_INVAL", "", After::zero},
      {"x's instance extent is not A's", [&] { return KOV_outer_prod(o.a3, o.x3, o.y3, 1, 2, 1, 1); }, &o.a3,
       KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS", "1, 2", After::unchanged},
      {"integer arrays", [&] { return KOV_outer_prod(o.ai, o.xi, o.yi, 0, 1, 0, 0); }, &o.ai, KOV_ERR_ARG_DTYPE,
       "KOV_ERR_ARG_DTYPE", "", After::unchanged},
  };
  for (int level : {0, 2}) {
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
      // This seed makes A differ from b, whose contents came from decl, and refills A after a row
      // that cleared or replaced it.
      fill(*r.result, 88);
      const std::vector<cplx> before = gather(*r.result), b = gather(o.b);
      ASSERT_EQ(KOV_set_safety(level), 0);
      kovtest::Capture err(2);
      const int rc = r.call();
      const std::string printed = err.text();
      ASSERT_EQ(KOV_set_safety(0), 0);
      EXPECT_TRUE(everywhere(rc == r.code)) << "code " << rc;
      std::string want;
      if (level > 0) {
        // The name KOV_outer_prod is expected for every form, _c2 and addto included; the first
        // row wants "error = KOV_ERR_ARG_AXISNUM for arguments 4, 5" after the process number.
        want = "KOV error: KOV_outer_prod (process " + std::to_string(kovtest::world_rank()) +
               "), error = " + r.code_name;
        if (*r.positions) want += std::string(" for arguments ") + r.positions;
        want += "\n";
      }
      // The full text is compared, so output at level 0 or a second report at level 2 fails.
      EXPECT_EQ(printed, want);
      const std::vector<cplx> after = gather(*r.result);
      const std::vector<cplx> expected = r.after == After::zero ? std::vector<cplx>(after.size())
                                         : r.after == After::b  ? b
                                                                : before;
      EXPECT_TRUE(after == expected) << "A is not as the form left it";
    }
  }
  // Every handle in Ops is freed here; extend the list along with the struct.
  for (KOV_array_t *h : {&o.a, &o.x, &o.y, &o.b, &o.x6, &o.y8, &o.x2, &o.y2, &o.xf, &o.yf, &o.af, &o.a3, &o.x3,
                         &o.y3, &o.ai, &o.xi, &o.yi})
    EXPECT_EQ(KOV_free(h), 0);
}

}  // namespace
