// The two-axis transpose on real process groups, called directly on
// descriptors: for every element type, a table of shapes, layouts and
// storage kinds, each destination element is the source element it must
// come from (index-valued data), and the way taken is the one the layout
// allows, as the calls it makes show (profiled here):
//   - node segments: both arrays in segments, a 1 x P grid over all
//     processes in rank order, one run of columns per process from grid
//     column 0; two barriers and no message;
//   - one all-to-all: the exact 1 x P block layout, P a power of two,
//     extents multiples of P; its result equals ScaLAPACK's p?tran_ on the
//     same data, byte for byte;
//   - otherwise the redistribution engine.
// The same array as source and destination comes out transposed on every
// way, and refused arguments give their codes on every process.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "movers_support.h"
#include "test_support.h"
#include "vrenk_trans_2d.h"

namespace {
long alltoall_calls = 0, barrier_calls = 0, send_calls = 0;
}

extern "C" {
int MPI_Alltoallv(const void *s, const int sc[], const int sd[], MPI_Datatype st, void *r,
                  const int rc[], const int rd[], MPI_Datatype rt, MPI_Comm comm) {
  ++alltoall_calls;
  return PMPI_Alltoallv(s, sc, sd, st, r, rc, rd, rt, comm);
}
int MPI_Alltoall(const void *s, int sc, MPI_Datatype st, void *r, int rc, MPI_Datatype rt,
                 MPI_Comm comm) {
  ++alltoall_calls;
  return PMPI_Alltoall(s, sc, st, r, rc, rt, comm);
}
int MPI_Barrier(MPI_Comm comm) {
  ++barrier_calls;
  return PMPI_Barrier(comm);
}
int MPI_Isend(const void *b, int n, MPI_Datatype t, int dest, int tag, MPI_Comm comm,
              MPI_Request *req) {
  ++send_calls;
  return PMPI_Isend(b, n, t, dest, tag, comm, req);
}
int MPI_Send(const void *b, int n, MPI_Datatype t, int dest, int tag, MPI_Comm comm) {
  ++send_calls;
  return PMPI_Send(b, n, t, dest, tag, comm);
}

void pstran_(int *m, int *n, float *alpha, void *a, int *ia, int *ja, int *desca, float *beta,
             void *c, int *ic, int *jc, int *descc);
void pdtran_(int *m, int *n, double *alpha, void *a, int *ia, int *ja, int *desca, double *beta,
             void *c, int *ic, int *jc, int *descc);
void pctranu_(int *m, int *n, float *alpha, void *a, int *ia, int *ja, int *desca, float *beta,
              void *c, int *ic, int *jc, int *descc);
void pztranu_(int *m, int *n, double *alpha, void *a, int *ia, int *ja, int *desca,
              double *beta, void *c, int *ic, int *jc, int *descc);
}

namespace {

using movers::desc;
using movers::world_rank;
using movers::world_size;

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

enum class Way { segments, exchange, engine };
const char *name(Way w) {
  return w == Way::segments ? "segments" : w == Way::exchange ? "exchange" : "engine";
}

// The layouts of both arrays, for an M x N source on P processes.
enum class Shape {
  row_ceil,     // 1 x P, axis 1 in blocks of ceil(extent / P) from column 0
  row_start1,   // the same with the first block on grid column 1
  row_cyclic,   // 1 x P, axis 1 in blocks of 2
  row_larger,   // 1 x P, axis 1 in one block held by column 0
  column_grid,  // P x 1, axis 0 in blocks of ceil(extent / P)
  row_subset,   // 1 x (P - 1) over the first P - 1 processes
  row_reversed, // row_ceil with grid column q on process P - 1 - q
};
const Shape kShapes[] = {Shape::row_ceil,   Shape::row_start1,  Shape::row_cyclic,
                         Shape::row_larger, Shape::column_grid, Shape::row_subset, Shape::row_reversed};
const char *name(Shape s) {
  const char *n[] = {"row_ceil", "row_start1", "row_cyclic", "row_larger", "column_grid", "row_subset", "row_reversed"};
  return n[static_cast<int>(s)];
}

int ceil_div(int a, int b) { return (a + b - 1) / b; }

struct Array {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  ~Array() {
    if (a) {
      EXPECT_EQ(KOV_free(&a), 0);
    }
    if (grid) {
      EXPECT_EQ(KOV_free_process_grid(&grid), 0);
    }
  }
};

// Declares an m x n array in the given layout and storage kind.
void declare(Array &out, Shape s, int m, int n, int type, KOV_alloc_type kind) {
  const int P = world_size();
  std::vector<int> shape{1, P}, blocks{std::max(m, 1), std::max(1, ceil_div(n, P))},
      starts{0, 0}, procs;
  switch (s) {
    case Shape::row_ceil: break;
    case Shape::row_start1: starts[1] = P > 1 ? 1 : 0; break;
    case Shape::row_cyclic: blocks[1] = 2; break;
    case Shape::row_larger: blocks[1] = std::max(n, 1); break;
    case Shape::column_grid:
      shape = {P, 1};
      blocks = {std::max(1, ceil_div(m, P)), std::max(n, 1)};
      break;
    case Shape::row_subset:
      shape = {1, std::max(1, P - 1)};
      blocks[1] = std::max(1, ceil_div(n, shape[1]));
      for (int p = 0; p < shape[1]; ++p) procs.push_back(p);
      break;
    case Shape::row_reversed:
      for (int p = P - 1; p >= 0; --p) procs.push_back(p);
      break;
  }
  out.grid = movers::make_grid(shape, procs);
  int extents[] = {m, n};
  ASSERT_EQ(KOV_declare_detailed(&out.a, nullptr, 2, extents, static_cast<KOV_data_type>(type),
                                 blocks.data(), starts.data(), nullptr, out.grid, kind),
            0);
}

bool shared(KOV_alloc_type k) { return k == KOV_USE_MMAP || k == KOV_USE_SHMGET; }

// The way a pair must take, from the layout rules: each array's grid,
// block start and block size along axis 1, as declare() lays them out.
Way expected_way(Shape s, int m, int n, KOV_alloc_type kind, bool same) {
  const int P = world_size();
  const bool grid_1xP = P == 1 || (s != Shape::column_grid && s != Shape::row_subset);
  const bool start0 = P == 1 || s != Shape::row_start1;
  auto block = [&](int cols) {
    switch (s) {
      case Shape::row_cyclic: return 2;
      case Shape::row_larger:
      case Shape::column_grid: return std::max(cols, 1);
      default: return std::max(1, ceil_div(cols, P));
    }
  };
  auto one_run = [&](int cols) { return block(cols) * P >= cols; };
  auto exact = [&](int rows, int cols) { return rows % P == 0 && cols % P == 0 && block(cols) == cols / P; };
  if (!grid_1xP || !start0) return Way::engine;
  // The segment holds the subgrids in rank order, so grid order must be
  // rank order.
  const bool rank_order = P == 1 || s != Shape::row_reversed;
  if (!same && shared(kind) && rank_order && one_run(n) && one_run(m)) return Way::segments;
  if ((P & (P - 1)) == 0 && exact(m, n) && exact(n, m)) return Way::exchange;
  return Way::engine;
}

Way way_taken(long alltoalls, long barriers, long sends) {
  long all[3] = {alltoalls, barriers, sends}, sum[3];
  MPI_Allreduce(all, sum, 3, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  if (sum[0] > 0) return Way::exchange;
  if (sum[1] == 2L * world_size() && sum[2] == 0) return Way::segments;
  return Way::engine;
}

// Runs the transpose of a into b, returning its code and the way it took.
int transpose(KOV_array_t a, KOV_array_t b, Way *way) {
  MPI_Barrier(MPI_COMM_WORLD);
  const long t0 = alltoall_calls, b0 = barrier_calls, s0 = send_calls;
  VRENK_descriptor_p d = desc(b);
  const int rc = VRENK_i_trans_2d(desc(a), &d);
  const long t = alltoall_calls - t0, bar = barrier_calls - b0, s = send_calls - s0;
  *way = way_taken(t, bar, s);
  return rc;
}

const int kTransposed[] = {1, 0};

// ScaLAPACK's transpose of a, in b's layout, against b's local bytes.
long differs_from_scalapack(KOV_array_t a, KOV_array_t b) {
  int da[9], db[9], type = 0;
  void *pa = nullptr, *pb = nullptr;
  EXPECT_EQ(KOV_to_ScaLAPACK_desc(a, da, &type, &pa), 0);
  EXPECT_EQ(KOV_to_ScaLAPACK_desc(b, db, &type, &pb), 0);
  VRENK_descriptor_p d = desc(b);
  const size_t bytes = size_t(d->size) * d->subgrid_sizes[0] * d->subgrid_sizes[1];
  std::vector<unsigned char> c(bytes + 16, 0);
  int m = d->extents[0], n = d->extents[1], one = 1;
  float fone = 1, fzero = 0;
  double done = 1, dzero = 0;
  float cone[2] = {1, 0}, czero[2] = {0, 0};
  double zone[2] = {1, 0}, zzero[2] = {0, 0};
  switch (d->type) {
    case KOV_TYPE_REAL4: pstran_(&m, &n, &fone, pa, &one, &one, da, &fzero, c.data(), &one, &one, db); break;
    // integer8 elements ride through the double transpose as their bits.
    case KOV_TYPE_INT8:
    case KOV_TYPE_REAL8: pdtran_(&m, &n, &done, pa, &one, &one, da, &dzero, c.data(), &one, &one, db); break;
    case KOV_TYPE_CMPX8: pctranu_(&m, &n, cone, pa, &one, &one, da, czero, c.data(), &one, &one, db); break;
    case KOV_TYPE_CMPX16: pztranu_(&m, &n, zone, pa, &one, &one, da, zzero, c.data(), &one, &one, db); break;
    default: return 0;
  }
  return bytes && std::memcmp(c.data(), pb, bytes) != 0;
}

class Trans2D : public movers::Session {};

struct Case {
  int m, n;
};
const Case kCases[] = {{5, 5}, {13, 19}, {32, 16}, {16, 32}, {64, 64}, {1, 7}, {8, 1}};

void run_pair(Shape s, Case c, int type, KOV_alloc_type kind) {
  SCOPED_TRACE(testing::Message() << name(s) << " " << c.m << " x " << c.n << " "
                                  << movers::type_name(type) << " kind " << kind);
  Array a, b;
  declare(a, s, c.m, c.n, type, kind);
  declare(b, s, c.n, c.m, type, kind);
  if (!a.a || !b.a) return;
  movers::fill_index(a.a);
  const int extents[] = {c.m, c.n};
  for (int round = 0; round < 2; ++round) {  // twice: no state spoiled
    movers::fill_sentinel(b.a);
    Way way;
    ASSERT_EQ(transpose(a.a, b.a, &way), 0);
    EXPECT_EQ(movers::all_mismatches(movers::mismatches(b.a, extents, kTransposed)), 0);
    EXPECT_STREQ(name(way), name(expected_way(s, c.m, c.n, kind, false)));
    if (way == Way::exchange && c.m * c.n > 0) {
      EXPECT_EQ(movers::all_mismatches(differs_from_scalapack(a.a, b.a)), 0);
    }
  }
  // The source is only read.
  const int same[] = {0, 1};
  EXPECT_EQ(movers::all_mismatches(movers::mismatches(a.a, extents, same)), 0);
}

TEST_F(Trans2D, EveryTypeShapeAndLayout) {
  for (KOV_alloc_type kind : {KOV_USE_MALLOC, KOV_USE_SHMGET})
    for (Shape s : kShapes)
      for (int type : kTypes)
        for (Case c : kCases) run_pair(s, c, type, kind);
}

TEST_F(Trans2D, LargeSquareOnEveryWay) {
  // Exchange (or engine), segments, engine.
  run_pair(Shape::row_ceil, {1000, 1000}, KOV_TYPE_REAL8, KOV_USE_MALLOC);
  run_pair(Shape::row_ceil, {1000, 1000}, KOV_TYPE_CMPX16, KOV_USE_MMAP);
  run_pair(Shape::row_start1, {1000, 1000}, KOV_TYPE_REAL8, KOV_USE_MMAP);
  // 1024 columns: the exchange on every power of two up to 4.
  run_pair(Shape::row_ceil, {1024, 512}, KOV_TYPE_REAL4, KOV_USE_MALLOC);
}

// The block edge of the segment path, forced or refused, changes nothing
// of the result.
TEST_F(Trans2D, SegmentsWithEveryBlockSetting) {
  for (const char *v : {"8", "16", "32", "64", "128", "256", "100", "abc", "0"}) {
    SCOPED_TRACE(v);
    setenv("KOV_SMP_TRANS_BLOCK", v, 1);
    for (Case c : {Case{13, 19}, Case{32, 16}, Case{512, 256}})
      run_pair(Shape::row_ceil, c, KOV_TYPE_REAL8, KOV_USE_SHMGET);
    run_pair(Shape::row_ceil, {40, 24}, KOV_TYPE_INT4, KOV_USE_MMAP);
    run_pair(Shape::row_ceil, {24, 40}, KOV_TYPE_CMPX16, KOV_USE_SHMGET);
  }
  unsetenv("KOV_SMP_TRANS_BLOCK");
}

// One array as source and destination: every way transposes it.
TEST_F(Trans2D, SameArrayOnEveryWay) {
  for (KOV_alloc_type kind : {KOV_USE_MALLOC, KOV_USE_SHMGET})
    for (Shape s : kShapes)
      for (int m : {5, 16, 64}) {
        SCOPED_TRACE(testing::Message() << name(s) << " " << m << " kind " << kind);
        Array a;
        declare(a, s, m, m, KOV_TYPE_REAL8, kind);
        movers::fill_index(a.a);
        Way way;
        ASSERT_EQ(transpose(a.a, a.a, &way), 0);
        const int extents[] = {m, m};
        EXPECT_EQ(movers::all_mismatches(movers::mismatches(a.a, extents, kTransposed)), 0);
        EXPECT_STREQ(name(way), name(expected_way(s, m, m, kind, true)));
      }
}

// Arrays on two different grids, one over fewer processes than the job:
// every process that holds a part of either takes part.
TEST_F(Trans2D, SourceAndDestinationOnDifferentGrids) {
  for (KOV_alloc_type kind : {KOV_USE_MALLOC, KOV_USE_SHMGET})
    for (auto [sa, sb] : {std::pair{Shape::row_subset, Shape::row_ceil}, std::pair{Shape::row_ceil, Shape::row_subset},
                          std::pair{Shape::column_grid, Shape::row_ceil}}) {
      SCOPED_TRACE(testing::Message() << name(sa) << " -> " << name(sb) << " kind " << kind);
      Array a, b;
      declare(a, sa, 13, 8, KOV_TYPE_CMPX8, kind);
      declare(b, sb, 8, 13, KOV_TYPE_CMPX8, kind);
      movers::fill_index(a.a);
      movers::fill_sentinel(b.a);
      Way way;
      ASSERT_EQ(transpose(a.a, b.a, &way), 0);
      const int extents[] = {13, 8};
      EXPECT_EQ(movers::all_mismatches(movers::mismatches(b.a, extents, kTransposed)), 0);
      if (world_size() > 1) {
        EXPECT_STREQ(name(way), "engine");
      }
    }
}

// Element types of one size move as raw units of that size.
TEST_F(Trans2D, TypesOfOneSizeMoveAsBits) {
  for (KOV_alloc_type kind : {KOV_USE_MALLOC, KOV_USE_SHMGET}) {
    Array a, b;
    declare(a, Shape::row_ceil, 16, 8, KOV_TYPE_REAL8, kind);
    declare(b, Shape::row_ceil, 8, 16, KOV_TYPE_INT8, kind);
    movers::fill_index(a.a);
    Way way;
    ASSERT_EQ(transpose(a.a, b.a, &way), 0);
    long bad = 0;
    movers::for_each_local(desc(b.a), [&](const long *y, unsigned char *p) {
      const double want = double(y[1] + 16 * y[0]) + 0.25;
      bad += std::memcmp(p, &want, 8) != 0;
    });
    EXPECT_EQ(movers::all_mismatches(bad), 0);
  }
}

TEST_F(Trans2D, RefusedArgumentsOnEveryProcess) {
  const int P = world_size();
  Array a2, b2, a3, b3, wrong, wide;
  declare(a2, Shape::row_ceil, 6, 4, KOV_TYPE_REAL8, KOV_USE_MALLOC);
  declare(b2, Shape::row_ceil, 4, 6, KOV_TYPE_REAL8, KOV_USE_MALLOC);
  declare(wrong, Shape::row_ceil, 4, 5, KOV_TYPE_REAL8, KOV_USE_MALLOC);
  declare(wide, Shape::row_ceil, 4, 6, KOV_TYPE_CMPX16, KOV_USE_MALLOC);
  int e3[] = {2, 3, 4}, e3t[] = {3, 2, 4};
  ASSERT_EQ(KOV_declare(&a3.a, 3, e3, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&b3.a, 3, e3t, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  struct Refusal {
    const char *what;
    KOV_array_t a, b;
    int code;
    const char *code_name;
  };
  const Refusal cases[] = {
      {"ranks differ", a2.a, b3.a, KOV_ERR_MATCH_RANK, "KOV_ERR_MATCH_RANK"},
      {"rank 3", a3.a, b3.a, KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK"},
      {"not the transposed shape", a2.a, wrong.a, KOV_ERR_MATCH_EXTENTS, "KOV_ERR_MATCH_EXTENTS"},
      {"element sizes differ", a2.a, wide.a, KOV_ERR_MATCH_DTYPE, "KOV_ERR_MATCH_DTYPE"},
  };
  for (int level : {0, 2}) {
    ASSERT_EQ(KOV_set_safety(level), 0);
    for (const Refusal &r : cases) {
      SCOPED_TRACE(testing::Message() << r.what << " at level " << level);
      movers::fill_sentinel(b2.a);
      kovtest::Capture err;
      VRENK_descriptor_p d = desc(r.b);
      const int rc = VRENK_i_trans_2d(desc(r.a), &d);
      const std::string text = err.text();
      int all[2] = {rc, -rc}, ext[2];
      MPI_Allreduce(all, ext, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
      EXPECT_EQ(ext[0], r.code);
      EXPECT_EQ(-ext[1], r.code);
      if (level == 0)
        EXPECT_EQ(text, "");
      else
        EXPECT_NE(text.find(std::string("VRENK_i_trans_2d (process ") + std::to_string(world_rank()) +
                            "), error = " + r.code_name),
                  std::string::npos)
            << text;
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  (void)P;
}

}  // namespace
