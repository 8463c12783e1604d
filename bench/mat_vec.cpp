// KOV_mat_vec_mult on an n x n double matrix in nb x nb blocks on the most
// square grid, with y and x declared plainly (rank 1, the library's default
// layout), against pdgemv_ on the same matrix descriptor with y and x as
// n x 1 columns laid out with the matrix's rows and columns. At a size
// where the matrix does not fit in cache the product is bound by reading
// A once per call: the rate is 8 n^2 bytes per call. Both sides accumulate
// y := y + A x over the same number of calls, and the two results are
// compared before any time is printed. The three calls take turns, one
// run each per round; median of the rounds.
//
// With grid rows 1 (a 1 x P grid) and nb = n / P, the library's default
// block of y and x, the operands need no copy at all: the difference of the
// two times is then the fixed cost of the entry around the PBLAS call.
//
// usage: mpiexec -n P mat_vec [n] [nb] [repetitions] [grid rows]   (P = 4
//        and n = 8000 for the figures)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_report.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

extern "C" void pdgemv_(const char *trans, const int *m, const int *n, const double *alpha,
                        const double *a, const int *ia, const int *ja, const int *desca,
                        const double *x, const int *ix, const int *jx, const int *descx,
                        const int *incx, const double *beta, double *y, const int *iy,
                        const int *jy, const int *descy, const int *incy);

namespace {

double matrix_value(long i, long j) { return static_cast<double>((i * 7 + j * 3) % 17 - 8) / 8; }
double vector_value(long i) { return static_cast<double>(i % 5 - 2) / 4; }

// The local part of a rank-1 array and the global index of each element,
// read from its descriptor (block-cyclic over a grid of one axis).
struct Line {
  double *data = nullptr;
  long count = 0;
  int nb = 1, P = 1, offset = 0;
  explicit Line(KOV_array_t h) {
    auto *d = static_cast<VRENK_descriptor_p>(h);
    VRENK_procgrid_desc_p g = d->procgrid_descriptor;
    data = static_cast<double *>(d->local_data_address);
    count = data ? d->subgrid_sizes[0] : 0;
    nb = d->block_sizes[0];
    P = g->grid_extents[0];
    offset = (g->grid_coor[0] - (P > 1 ? d->block_start[0] : 0) + P) % P;
  }
  long global(long l) const { return (l / nb * P + offset) * nb + l % nb; }
};

// Every element of an n-vector (or of an n x 1 column) on every process.
std::vector<double> whole(const Line &p, long n) {
  std::vector<double> v(n, 0.0);
  for (long i = 0; i < p.count; ++i) v[p.global(i)] = p.data[i];
  MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(n), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return v;
}
std::vector<double> whole(const bench::Piece &p, long n) {
  std::vector<double> v(n, 0.0);
  if (p.cols > 0)
    for (long i = 0; i < p.rows; ++i) v[p.global_row(i)] = p.at(i, 0);
  MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(n), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return v;
}

void fill_vector(const Line &p) {
  for (long i = 0; i < p.count; ++i) p.data[i] = vector_value(p.global(i));
}
// Medians of reps rounds in which each of the calls runs once in turn, each
// run started together after a barrier and timed by its slowest process,
// after one untimed round: on a shared machine the calls then meet the
// same load.
std::vector<double> medians_in_turn(int reps, const std::vector<std::function<void()>> &calls) {
  for (const auto &f : calls) f();
  std::vector<std::vector<double>> t(calls.size());
  for (int r = 0; r < reps; ++r)
    for (size_t k = 0; k < calls.size(); ++k) {
      MPI_Barrier(MPI_COMM_WORLD);
      const double t0 = MPI_Wtime();
      calls[k]();
      double dt = MPI_Wtime() - t0;
      MPI_Allreduce(MPI_IN_PLACE, &dt, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
      t[k].push_back(dt);
    }
  std::vector<double> m;
  for (auto &v : t) {
    std::sort(v.begin(), v.end());
    m.push_back(v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
  }
  return m;
}

void fill_row(const bench::Piece &p) {
  if (p.rows > 0)
    for (long j = 0; j < p.cols; ++j) p.at(0, j) = vector_value(p.global_col(j));
}
std::vector<double> whole_row(const bench::Piece &p, long n) {
  std::vector<double> v(n, 0.0);
  if (p.rows > 0)
    for (long j = 0; j < p.cols; ++j) v[p.global_col(j)] = p.at(0, j);
  MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(n), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return v;
}
void fill_vector(const bench::Piece &p) {
  if (p.cols > 0)
    for (long i = 0; i < p.rows; ++i) p.at(i, 0) = vector_value(p.global_row(i));
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P mat_vec [n] [nb] [repetitions] [grid rows]");
  const int n = static_cast<int>(args.get(1, 8000, 1, 1 << 16));
  const int nb = static_cast<int>(args.get(2, 64, 1, 1 << 16));
  const int reps = static_cast<int>(args.get(3, 9, 1, 10000));
  const int given_rows = static_cast<int>(args.get(4, 0, 1, 1 << 16));
  int me = 0, np = 1;
  if (int status = bench::start(args, me, np)) return status;
  bench::Report rep("mat_vec");
  const int rows = given_rows > 0 ? given_rows : bench::grid_rows(np);
  if (np % rows != 0) {
    if (me == 0) std::fprintf(stderr, "mat_vec: grid rows must divide the process count\n");
    KOV_exit();
    return 2;
  }
  int shape[2] = {rows, np / rows};
  KOV_pgrid_t grid = nullptr;
  rep.check(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr) == 0,
            "KOV_set_process_grid returns 0");

  KOV_array_t a = nullptr, y = nullptr, x = nullptr, ycol = nullptr, xcol = nullptr, yrow = nullptr,
              xrow = nullptr;
  int ext[2] = {n, n}, blocks[2] = {nb, nb}, col_ext[2] = {n, 1}, col_blocks[2] = {nb, 1};
  int row_ext[2] = {1, n}, row_blocks[2] = {1, nb};
  int len = n;
  rep.check(KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid,
                                 KOV_USE_MALLOC) == 0,
            "KOV_declare_detailed returns 0");
  rep.check(KOV_declare(&y, 1, &len, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) == 0, "KOV_declare returns 0");
  rep.check(KOV_declare(&x, 1, &len, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) == 0, "KOV_declare returns 0");
  for (KOV_array_t *c : {&ycol, &xcol})
    rep.check(KOV_declare_detailed(c, nullptr, 2, col_ext, KOV_TYPE_REAL8, col_blocks, nullptr, nullptr, grid,
                                   KOV_USE_MALLOC) == 0,
              "KOV_declare_detailed returns 0");
  for (KOV_array_t *r : {&yrow, &xrow})
    rep.check(KOV_declare_detailed(r, nullptr, 2, row_ext, KOV_TYPE_REAL8, row_blocks, nullptr, nullptr, grid,
                                   KOV_USE_MALLOC) == 0,
              "KOV_declare_detailed returns 0");
  const bench::Piece pa(a), pyc(ycol), pxc(xcol), pyr(yrow), pxr(xrow);
  const Line py(y), px(x);
  for (long j = 0; j < pa.cols; ++j)
    for (long i = 0; i < pa.rows; ++i) pa.at(i, j) = matrix_value(pa.global_row(i), pa.global_col(j));
  fill_vector(py);
  fill_vector(px);
  fill_vector(pyc);
  fill_vector(pxc);
  fill_row(pyr);
  fill_row(pxr);


  int da[9], dy[9], dx[9], type, one = 1;
  void *va, *vy, *vx;
  KOV_to_ScaLAPACK_desc(a, da, &type, &va);
  KOV_to_ScaLAPACK_desc(ycol, dy, &type, &vy);
  KOV_to_ScaLAPACK_desc(xcol, dx, &type, &vx);
  double unit = 1, spare = 0;
  double *ya = vy ? static_cast<double *>(vy) : &spare, *xa = vx ? static_cast<double *>(vx) : &spare;

  // The layout the library hands the PBLAS: y and x as 1 x n rows on the
  // grid's first process row, in blocks of A's rows and columns.
  int dyr[9], dxr[9];
  void *vyr, *vxr;
  KOV_to_ScaLAPACK_desc(yrow, dyr, &type, &vyr);
  KOV_to_ScaLAPACK_desc(xrow, dxr, &type, &vxr);
  double *yr = vyr ? static_cast<double *>(vyr) : &spare, *xr = vxr ? static_cast<double *>(vxr) : &spare;
  int failures = 0;
  const std::vector<double> t = medians_in_turn(
      reps, {[&] { failures += KOV_mat_vec_mult(y, a, x, 0, 0, 1, 0) != 0; },
             [&] {
               pdgemv_("N", &n, &n, &unit, static_cast<double *>(va), &one, &one, da, xa, &one, &one, dx, &one,
                       &unit, ya, &one, &one, dy, &one);
             },
             [&] {
               pdgemv_("N", &n, &n, &unit, static_cast<double *>(va), &one, &one, da, xr, &one, &one, dxr, &one,
                       &unit, yr, &one, &one, dyr, &one);
             }});
  rep.check(failures == 0, "KOV_mat_vec_mult returns 0");
  const double t_kov = t[0], t_peer = t[1], t_rows = t[2];

  // The same number of calls on each side: one warm-up and reps timed.
  if (rep.corrupt() && py.count > 0) py.data[0] += 1;
  const std::vector<double> got = whole(py, n), want = whole(pyc, n);
  double err = 0, big = 0;
  for (int i = 0; i < n; ++i) {
    err = std::max(err, std::abs(got[i] - want[i]));
    big = std::max(big, std::abs(want[i]));
  }
  rep.check(err <= 1e-12 * std::max(big, 1.0), "KOV_mat_vec_mult result is pdgemv_'s");
  const std::vector<double> rows_result = whole_row(pyr, n);
  double rows_err = 0;
  for (int i = 0; i < n; ++i) rows_err = std::max(rows_err, std::abs(rows_result[i] - want[i]));
  rep.check(rows_err <= 1e-12 * std::max(big, 1.0), "pdgemv_ on one-row vectors agrees with pdgemv_ on columns");

  const std::string config = bench::fmt("%dx%d double, %dx%d grid, blocks of %d, median of %d", n, n, shape[0],
                                        shape[1], nb, reps);
  rep.line({config, "KOV_mat_vec_mult", t_kov, "pdgemv_", t_peer, "GB/s (8 n^2 bytes of A read)",
            8e-9 * n * double(n)});
  rep.line({config, "KOV_mat_vec_mult", t_kov, "pdgemv_ (y, x as 1 x n rows)", t_rows,
            "GB/s (8 n^2 bytes of A read)", 8e-9 * n * double(n)});
  const int status = rep.finish();
  for (KOV_array_t *h : {&a, &y, &x, &ycol, &xcol, &yrow, &xrow}) KOV_free(h);
  KOV_free_process_grid(&grid);
  KOV_exit();
  return status;
}
