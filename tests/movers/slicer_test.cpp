// The array slicer: the instances each slice owns, in order, on its slice
// grid; extract and insert as exact inverses; ScaLAPACK run per instance.
#include <cmath>
#include <cstring>
#include <vector>

#include "movers_support.h"
#include "mpi_counters.h"
#include "vrenk_desc.h"
#include "vrenk_slicer.h"

extern "C" {
void pdgemm_(const char *ta, const char *tb, int *m, int *n, int *k, double *alpha, double *a,
             int *ia, int *ja, int *desca, double *b, int *ib, int *jb, int *descb, double *beta,
             double *c, int *ic, int *jc, int *descc);
void dgemm_(const char *ta, const char *tb, int *m, int *n, int *k, double *alpha, double *a,
            int *lda, double *b, int *ldb, double *beta, double *c, int *ldc);
}

namespace {

using namespace movers;

class Slicer : public Session {};

// The worked example: 4x5x6 with data axes {0, 1} on a 2x1x3 grid with
// blocks (2, 5, 2): the slice at coordinate c of axis 2 handles instances
// 2c and 2c+1, in that order, on a 2x1 grid of its own processes.
TEST_F(Slicer, WorkedExample) {
  if (world_size() != 6) GTEST_SKIP() << "the example's grid has six processes";
  KOV_pgrid_t g = make_grid({2, 1, 3});
  KOV_array_t a = make_array(g, {4, 5, 6}, KOV_TYPE_REAL8, {2, 5, 2});
  VRENK_descriptor_p d = desc(a);
  const int data[] = {0, 1};
  VRENK_i_setup_array_slicer(d, 2, data);
  const int c = d->procgrid_descriptor->grid_coor[2];
  std::vector<int> seen, numbers;
  int idx[3];
  while (VRENK_i_do_an_instance()) {
    int number = -1;
    VRENK_i_get_data_axes_indices(&number, idx);
    EXPECT_EQ(idx[0], -1);
    EXPECT_EQ(idx[1], -1);
    seen.push_back(idx[2]);
    numbers.push_back(number);
  }
  EXPECT_EQ(seen, (std::vector<int>{2 * c, 2 * c + 1}));
  EXPECT_EQ(numbers, seen);
  VRENK_procgrid_desc_p s = VRENK_i_slice_procgrid();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->rank, 2);
  EXPECT_EQ(s->grid_extents[0], 2);
  EXPECT_EQ(s->grid_extents[1], 1);
  // Its processes are those of the array's grid at coordinate c on axis 2,
  // in the grid's order: positions 2c and 2c+1 of the column-major table.
  const int32_t *table = VRENK_procgrid_proc_table_ptr(s);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 2 * c);
  EXPECT_EQ(table[1], 2 * c + 1);
  VRENK_i_terminate_array_slicer();
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Without instance axes the array is its own single instance.
TEST_F(Slicer, ArrayWithoutInstanceAxes) {
  KOV_pgrid_t g = make_grid({world_size(), 1});
  KOV_array_t a = make_array(g, {7, 3}, KOV_TYPE_REAL4, {});
  VRENK_descriptor_p d = desc(a), s = nullptr;
  const int data[] = {0, 1};
  VRENK_i_setup_array_slicer(d, 2, data);
  EXPECT_EQ(VRENK_i_do_an_instance(), 1);
  VRENK_i_create_sliced_desc(d, &s);
  EXPECT_EQ(s, d);
  int number = -1, idx[2] = {9, 9};
  VRENK_i_get_data_axes_indices(&number, idx);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(VRENK_i_do_an_instance(), 0);
  VRENK_i_free_sliced_desc(&s);
  VRENK_i_terminate_array_slicer();
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Two instance axes of extents 2 and 3, the first fastest, numbered 0..5.
TEST_F(Slicer, OdometerOrder) {
  int index[2] = {-1, 0};
  const int ext[2] = {2, 3};
  std::vector<std::vector<int>> got;
  while (VRENK_i_increment_axes(2, index, ext)) got.push_back({index[0], index[1]});
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
  EXPECT_EQ(VRENK_i_increment_axes(2, index, ext), 0);

  // The same through the slicer: a 2x4x3 array whose instance axes 0 and 2
  // are not split, so every process meets every instance.
  KOV_pgrid_t g = make_grid({1, world_size(), 1});
  KOV_array_t a = make_array(g, {2, 4, 3}, KOV_TYPE_INT4, {});
  const int data[] = {1};
  VRENK_i_setup_array_slicer(desc(a), 1, data);
  std::vector<int> numbers;
  std::vector<std::vector<int>> indices;
  while (VRENK_i_do_an_instance()) {
    int number = -1, idx[3];
    VRENK_i_get_data_axes_indices(&number, idx);
    numbers.push_back(number);
    indices.push_back({idx[0], idx[1], idx[2]});
  }
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(indices[3], (std::vector<int>{1, -1, 1}));
  VRENK_i_terminate_array_slicer();
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Grid shapes of three axes for the process counts the tests run on.
std::vector<int> grid3(int P) {
  switch (P) {
    case 1: return {1, 1, 1};
    case 2: return {2, 1, 1};
    case 3: return {1, 1, 3};
    case 4: return {2, 1, 2};
    case 6: return {2, 1, 3};
    default: return {P, 1, 1};
  }
}

// Every instance extracted holds the elements of the array at its indices;
// inserting each into another array rebuilds the array bit for bit. Block
// starts count as in the owner maps of every other mover.
TEST_F(Slicer, ExtractThenInsertIsExact) {
  const int types[] = {KOV_TYPE_INT4, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};
  const std::vector<int> shape = grid3(world_size());
  struct Layout {
    std::vector<int> extents, blocks, starts, data;
  } layouts[] = {
      {{9, 7, 5}, {2, 3, 1}, {}, {0, 1}},
      {{9, 7, 5}, {4, 7, 2}, {shape[0] - 1, 0, shape[2] - 1}, {0, 2}},
      {{6, 4, 5}, {1, 2, 2}, {0, 0, shape[2] - 1}, {1}},
  };
  for (const Layout &l : layouts)
    for (int type : types) {
      SCOPED_TRACE(type_name(type));
      KOV_pgrid_t g = make_grid(shape);
      KOV_array_t a = make_array(g, l.extents, type, l.blocks, l.starts);
      KOV_array_t b = make_array(g, l.extents, type, l.blocks, l.starts);
      fill_index(a);
      fill_sentinel(b);
      VRENK_descriptor_p s = nullptr, t = nullptr;
      VRENK_i_setup_array_slicer(desc(a), static_cast<int>(l.data.size()), l.data.data());
      VRENK_i_create_sliced_desc(desc(a), &s);
      VRENK_i_create_sliced_desc(desc(b), &t);
      long bad = 0;
      while (VRENK_i_do_an_instance()) {
        int number, idx[3];
        VRENK_i_get_data_axes_indices(&number, idx);
        VRENK_i_copy_array_to_slice(desc(a), s);
        for_each_local(s, [&](const long *y, unsigned char *p) {
          long x[3];
          for (int i = 0, k = 0; i < 3; ++i) x[i] = idx[i] == -1 ? y[k++] : idx[i];
          auto v = value_of(type, linear(x, desc(a)->extents, 3));
          bad += std::memcmp(p, v.data(), v.size()) != 0;
        });
        long n = s->size;
        for (int k = 0; k < s->rank; ++k) n *= s->subgrid_sizes[k];
        // A process holding no part of the slice may have no storage at all.
        if (n > 0) std::memcpy(t->local_data_address, s->local_data_address, n);
        VRENK_i_copy_slice_to_array(t, desc(b));
      }
      EXPECT_EQ(all_mismatches(bad), 0);
      EXPECT_EQ(all_mismatches(mismatches(b, l.extents.data())), 0);
      VRENK_i_free_sliced_desc(&s);
      VRENK_i_free_sliced_desc(&t);
      VRENK_i_terminate_array_slicer();
      EXPECT_EQ(KOV_free(&a), 0);
      EXPECT_EQ(KOV_free(&b), 0);
      EXPECT_EQ(KOV_free_process_grid(&g), 0);
    }
}

double a_value(long i, long j, long k) { return std::sin(0.37 * i + 1.3 * j + 0.5 * k); }
double b_value(long i, long j, long k) { return std::cos(0.11 * i - 0.7 * j + 0.9 * k); }

// pdgemm_ through the slicer on 64x64x5 arrays against dgemm_ per instance.
TEST_F(Slicer, PdgemmPerInstanceMatchesDgemm) {
  const int n = 64, inst = 5;
  KOV_pgrid_t g = make_grid(grid3(world_size()));
  std::vector<int> ext = {n, n, inst}, blocks = {8, 8, 1};
  KOV_array_t a = make_array(g, ext, KOV_TYPE_REAL8, blocks);
  KOV_array_t b = make_array(g, ext, KOV_TYPE_REAL8, blocks);
  KOV_array_t c = make_array(g, ext, KOV_TYPE_REAL8, blocks);
  auto fill = [](KOV_array_t x, double (*f)(long, long, long)) {
    for_each_local(desc(x), [&](const long *gl, unsigned char *p) {
      const double v = f(gl[0], gl[1], gl[2]);
      std::memcpy(p, &v, sizeof v);
    });
  };
  fill(a, a_value);
  fill(b, b_value);
  fill(c, [](long, long, long) { return 0.0; });
  const int data[] = {0, 1};
  VRENK_i_setup_array_slicer(desc(a), 2, data);
  VRENK_descriptor_p sa, sb, sc;
  VRENK_i_create_sliced_desc(desc(a), &sa);
  VRENK_i_create_sliced_desc(desc(b), &sb);
  VRENK_i_create_sliced_desc(desc(c), &sc);
  while (VRENK_i_do_an_instance()) {
    VRENK_i_copy_array_to_slice(desc(a), sa);
    VRENK_i_copy_array_to_slice(desc(b), sb);
    int da[9], db[9], dc[9], type, one = 1, m = n;
    void *pa, *pb, *pc;
    ASSERT_EQ(KOV_to_ScaLAPACK_desc(sa, da, &type, &pa), 0);
    ASSERT_EQ(KOV_to_ScaLAPACK_desc(sb, db, &type, &pb), 0);
    ASSERT_EQ(KOV_to_ScaLAPACK_desc(sc, dc, &type, &pc), 0);
    double alpha = 1.0, beta = 0.0;
    pdgemm_("N", "T", &m, &m, &m, &alpha, static_cast<double *>(pa), &one, &one, da,
            static_cast<double *>(pb), &one, &one, db, &beta, static_cast<double *>(pc), &one, &one, dc);
    VRENK_i_copy_slice_to_array(sc, desc(c));
  }
  VRENK_i_free_sliced_desc(&sa);
  VRENK_i_free_sliced_desc(&sb);
  VRENK_i_free_sliced_desc(&sc);
  VRENK_i_terminate_array_slicer();

  // The reference, per instance, on every process.
  std::vector<double> ref(static_cast<size_t>(n) * n * inst), A(n * n), B(n * n);
  for (int k = 0; k < inst; ++k) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        A[i + n * j] = a_value(i, j, k);
        B[i + n * j] = b_value(i, j, k);
      }
    int m = n;
    double alpha = 1.0, beta = 0.0;
    dgemm_("N", "T", &m, &m, &m, &alpha, A.data(), &m, B.data(), &m, &beta, ref.data() + k * n * n, &m);
  }
  double err = 0, scale = 0;
  for (double v : ref) scale = std::max(scale, std::fabs(v));
  for_each_local(desc(c), [&](const long *gl, unsigned char *p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    err = std::max(err, std::fabs(v - ref[gl[0] + n * (gl[1] + n * gl[2])]));
  });
  MPI_Allreduce(MPI_IN_PLACE, &err, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_LT(err / scale, 1e-14);
  for (KOV_array_t *x : {&a, &b, &c}) EXPECT_EQ(KOV_free(x), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// A second slicing of the same array finds its slice grid and the grid's
// BLACS context again: no new communicator.
TEST_F(Slicer, SecondSetupReusesTheSliceGrid) {
  KOV_pgrid_t g = make_grid(grid3(world_size()));
  KOV_array_t a = make_array(g, {8, 6, 4}, KOV_TYPE_REAL8, {2, 2, 1});
  const int data[] = {0, 1};
  VRENK_i_setup_array_slicer(desc(a), 2, data);
  VRENK_procgrid_desc_p first = VRENK_i_slice_procgrid();
  const int context = VRENK_procgrid_icontxt(first);
  VRENK_i_terminate_array_slicer();
  const kovtest::MpiCounts before = kovtest::mpi_counts;
  VRENK_i_setup_array_slicer(desc(a), 2, data);
  const kovtest::MpiCounts after = kovtest::mpi_counts;
  EXPECT_EQ(VRENK_i_slice_procgrid(), first);
  EXPECT_EQ(VRENK_procgrid_icontxt(first), context);
  EXPECT_GE(context, 0);
  EXPECT_EQ(after.comm_create, before.comm_create);
  EXPECT_EQ(after.comm_split, before.comm_split);
  EXPECT_EQ(after.comm_dup, before.comm_dup);
  VRENK_i_terminate_array_slicer();
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace
