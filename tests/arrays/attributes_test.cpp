// KOV_get_attribute over every kind for dense arrays, hand-built sparse
// records and grids, through C handles and addresses of handle variables
// alike; the axis and value-pointer faults; the Fortran-callable twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "arrays_support.h"
#include "sparse_desc.h"
#include "registered.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_locks.h"

using namespace arrays;

// Compares what KOV_get_attribute answers with tables written out by hand. A test builds a handle
// (a Dense, a Sparse or a grid), takes all_invalid as its table, overwrites the kinds that handle
// answers and passes the table to expect_both_forms, which runs expect_answers on the handle and
// again on the address of a variable holding it. Expected values come from the layout's own
// inputs, from numroc and coords_of, and for a few addresses from the library's records. Grid
// set-up and on_one_node are collective, so all processes must run the same tests in the same
// order.
extern "C" void kov_get_attribute_(KOV_array_t *a, int *kind, int *axis, void *value, int *ierr);

namespace {

using Attributes = Session;

int P() { return world_size(); }
int me() { return world_rank(); }

constexpr int kInvalid = KOV_ERR_ATTR_INVALID;
constexpr int kUntouched = -777;

// Decides whether expect_answers passes a void pointer or an int to receive the value. A pointer
// kind left out here would have its address stored over an int, past the variable's end.
bool pointer_kind(int kind) {
  return kind == KOV_SGRID_ADDR || kind == KOV_RIDX_SGRID_ADDR || kind == KOV_CIDX_SGRID_ADDR ||
         kind == KOV_NZRS_SGRID_ADDR || kind == KOV_SHARED_ADDR || kind == KOV_PGRID_DESC ||
         kind == KOV_SCALAPACK_DESC;
}

// What one kind answers at one axis: the code and, for code 0, the value
// (an int, or a pointer's bits); kUntouched: nothing is stored.
struct Answer {
  int code;
  // Compared only when code is 0; wide enough for an int or an address.
  intptr_t value;
};
using Answers = std::vector<Answer>;  // indexed by kind, 1 to 24

// 25 entries let a kind index its answer directly; entry 0 is unused. Kinds a test does not
// overwrite must therefore fail with kInvalid.
Answers all_invalid() { return Answers(25, Answer{kInvalid, 0}); }
Answer val(intptr_t v) { return {0, v}; }
Answer ptr_val(const void *p) { return {0, reinterpret_cast<intptr_t>(p)}; }

// The receiving variable starts at kUntouched, so a kind that returns 0 without storing is matched
// by the answer {0, kUntouched}. After a nonzero code the value is not looked at.
void expect_answers(void *handle, int axis, const Answers &want, const std::string &what) {
  for (int kind = 1; kind <= 24; ++kind) {
    SCOPED_TRACE(what + ", kind " + std::to_string(kind) + ", axis " + std::to_string(axis));
    intptr_t got;
    int code;
    if (pointer_kind(kind)) {
      void *p = reinterpret_cast<void *>(intptr_t{kUntouched});
      code = KOV_get_attribute(handle, static_cast<KOV_attr_type>(kind), axis, &p);
      got = reinterpret_cast<intptr_t>(p);
    } else {
      int v = kUntouched;
      code = KOV_get_attribute(handle, static_cast<KOV_attr_type>(kind), axis, &v);
      got = v;
    }
    EXPECT_EQ(code, want[kind].code);
    if (want[kind].code == 0) {
      EXPECT_EQ(got, want[kind].value);
    }
  }
}

// Both forms of a handle answer alike.
void expect_both_forms(void *handle, int axis, const Answers &want, const std::string &what) {
  expect_answers(handle, axis, want, what + " (C handle)");
  void *variable = handle;
  expect_answers(&variable, axis, want, what + " (address of a handle variable)");
}

// Each process counts the processes it shares memory with, and the minimum over all equals P only
// if everyone is in one group. With 4 processes split 3 and 1 the counts are 3, 3, 3, 1, the
// minimum is 1 and the answer is 0. Collective over MPI_COMM_WORLD.
int on_one_node() {
  MPI_Comm node;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int n = 0;
  MPI_Comm_size(node, &n);
  MPI_Comm_free(&node);
  int all = 0;
  MPI_Allreduce(&n, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all == P();
}

// An 11 x 7 array of doubles on a grid of the free shape, blocks 3 x 2,
// first block on the last grid row.
struct Dense {
  std::vector<int> ext = {11, 7}, nb = {3, 2}, flags = {0, 0}, e = free_shape(2, P()), start;
  KOV_pgrid_t grid = nullptr;
  KOV_array_t a = nullptr;
  std::vector<int> c;
  Dense() {
    // With more than one grid row the first block is off row 0, so a block start taken as 0 would
    // show up in both KOV_BLOCK_START and the local sizes.
    start = {e[0] - 1, 0};
    c = coords_of(me(), e, true);
    EXPECT_EQ(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, e.data(), 0, nullptr), 0);
    EXPECT_EQ(KOV_declare_detailed(&a, nullptr, 2, ext.data(), KOV_TYPE_REAL8, nb.data(),
                                   start.data(), flags.data(), grid, KOV_USE_MALLOC),
              0);
  }
  ~Dense() {
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free_process_grid(&grid), 0);
  }
  // Elements of one axis on this process, by ScaLAPACK's rule. For P = 6 the grid is 3 x 2 and
  // start is (2, 0): the 11 rows form blocks of 3, 3, 3, 2 that go to grid rows 2, 0, 1, 2, so row
  // 2 holds 5 and the others 3 each.
  int held(int axis) const { return numroc(ext[axis], nb[axis], c[axis], start[axis], e[axis]); }
};

// Hand-built sparse records of the coordinate and compressed-row forms.
struct Sparse {
  int32_t rows[4] = {0, 1, 3, 4}, cols[4] = {1, 1, 6, 2};
  double values[4] = {1, 2, 3, 4};
  Sparse_index_t index{};
  // format points at index, and s later at format, all inside this object. A copy would still
  // point into the original, so build it in place and do not copy it.
  Sparse_format_t format{&index};
  Sparse_desc_t s{};
  kovtest::Registered live{&s};
  Sparse(KOV_sparse_storage_t form, KOV_pgrid_t grid) {
    // The test expects a row-index size of 3 + 1 = 4 for CSR, from the first number here. For COO
    // that number is -1, which would give 0, so the 4 expected there has to come from the entry
    // count.
    index = {form == KOV_SPARSE_CSR ? 3 : -1, form == KOV_SPARSE_CSR ? 7 : -1, 4, rows, cols,
             values};
    s.magic_number = VRENK_MAGIC_SPARSE;
    s.stype = form;
    // The values array holds doubles, but only its address is compared; size 8 is that of a
    // complex of two 4-byte reals.
    s.dtype = KOV_TYPE_CMPX8;
    s.size = 8;
    s.m = 5;
    s.n = 7;
    // The global count, against 4 local entries: with 3 processes 12, so a mix-up of the two shows
    // whenever P > 1.
    s.nnz = 4 * P();
    s.nb = 1;
    s.pg = static_cast<VRENK_procgrid_desc_p>(grid);
    s.lock = VRENK_alloc_data_lock();
    s.data = &format;
  }
  ~Sparse() { VRENK_delete_data_lock(s.lock); }
};

}  // namespace

TEST_F(Attributes, DenseArrayAnswersItsTable) {
  Dense d;
  void *data = nullptr;
  int desc[9], type;
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(d.a, desc, &type, &data), 0);
  auto *pblas = static_cast<VRENK_descriptor_p>(d.a)->pblas_descriptor;
  for (int axis = 0; axis < 2; ++axis) {
    Answers want = all_invalid();
    want[KOV_ELEM_TYPE] = val(KOV_TYPE_REAL8);
    want[KOV_ELEM_SIZE] = val(8);
    want[KOV_RANK] = val(2);
    want[KOV_EXTENT] = val(d.ext[axis]);
    want[KOV_BLOCK_SIZE] = val(d.nb[axis]);
    want[KOV_BLOCK_START] = val(d.start[axis]);
    want[KOV_SGRID_SIZE] = val(d.held(axis));
    want[KOV_AXIS_LOCAL] = val(0);
    want[KOV_SGRID_ADDR] = ptr_val(data);
    want[KOV_MAJOR] = val(VRENK_MAJOR_COLUMN);
    want[KOV_ALLOC_TYPE] = val(KOV_USE_MALLOC);
    want[KOV_SHARED_ADDR] = ptr_val(nullptr);  // no shared storage
    want[KOV_PGRID_DESC] = ptr_val(d.grid);
    want[KOV_SCALAPACK_DESC] = ptr_val(pblas);
    expect_both_forms(d.a, axis, want, "dense");
  }
  // A process without elements must get a null address. For P = 7 the grid is 7 x 1 and the four
  // row blocks go to grid rows 6, 0, 1 and 2, so rows 3, 4 and 5 hold nothing.
  EXPECT_EQ(data != nullptr, d.held(0) * d.held(1) > 0);
  // The ScaLAPACK-layout record is descinit_'s for the same layout.
  const int lld = std::max(1, d.held(0));
  // descinit_ refuses a leading dimension below 1, hence the max for a process without rows. Entry
  // 1 is the BLACS context, which cannot be predicted, so it is taken from the answer itself.
  EXPECT_EQ(std::vector<int>(desc, desc + 9),
            scalapack_desc(11, 7, 3, 2, d.start[0], 0, desc[1], lld));

  // Rank 3 has no ScaLAPACK-layout record.
  std::vector<int> cube = {2, 3, 4};
  KOV_array_t b = nullptr;
  ASSERT_EQ(KOV_declare(&b, 3, cube.data(), KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  // attr_ptr starts from a non-null pattern, so a null result was really stored.
  EXPECT_EQ(attr_ptr(b, KOV_SCALAPACK_DESC), nullptr);
  EXPECT_EQ(attr_int(b, KOV_EXTENT, 2), 4);
  EXPECT_EQ(KOV_free(&b), 0);
}

TEST_F(Attributes, SparseRecordsAnswerTheirTable) {
  Dense d;  // for its grid
  for (KOV_sparse_storage_t form :
       {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_VBR, KOV_SPARSE_CSC}) {
    Sparse sp(form, d.grid);
    const bool indexed = form == KOV_SPARSE_COO || form == KOV_SPARSE_CSR;
    for (int axis = 0; axis < 2; ++axis) {
      Answers want = all_invalid();
      want[KOV_ELEM_TYPE] = val(KOV_TYPE_CMPX8);
      want[KOV_ELEM_SIZE] = val(8);
      want[KOV_RANK] = val(2);
      want[KOV_EXTENT] = val(axis == 0 ? 5 : 7);
      want[KOV_NONZEROS] = val(4 * P());
      // Other forms answer 0 and store nothing.
      const Answer none = {0, kUntouched};
      want[KOV_RIDX_SGRID_ADDR] = indexed ? ptr_val(sp.rows) : none;
      want[KOV_CIDX_SGRID_ADDR] = indexed ? ptr_val(sp.cols) : none;
      want[KOV_NZRS_SGRID_ADDR] = indexed ? ptr_val(sp.values) : none;
      want[KOV_RIDX_SGRID_SIZE] = indexed ? val(form == KOV_SPARSE_CSR ? 3 + 1 : 4) : none;
      want[KOV_CIDX_SGRID_SIZE] = indexed ? val(4) : none;
      want[KOV_NZRS_SGRID_SIZE] = indexed ? val(4) : none;
      want[KOV_PGRID_DESC] = ptr_val(d.grid);
      want[KOV_SPARSE_FORMAT] = val(form);
      expect_both_forms(&sp.s, axis, want, "sparse form " + std::to_string(form));
    }
  }
}

TEST_F(Attributes, GridsAnswerTheirTable) {
  const std::vector<int> sq = free_shape(2, P());
  const int single = on_one_node();
  for (int major : {VRENK_MAJOR_COLUMN, VRENK_MAJOR_ROW}) {
    std::vector<int> e = sq;
    KOV_pgrid_t g = nullptr;
    ASSERT_EQ(KOV_set_process_grid(&g, 2, major, e.data(), 0, nullptr), 0);
    // The two majors place the same process differently: on a 3 x 2 grid process 4 is at (1, 1)
    // column-major and at (2, 0) row-major.
    const std::vector<int> c = coords_of(me(), e, major == VRENK_MAJOR_COLUMN);
    for (int axis = 0; axis < 2; ++axis) {
      Answers want = all_invalid();
      want[KOV_RANK] = val(2);
      want[KOV_EXTENT] = val(e[axis]);
      want[KOV_MAJOR] = val(major);
      want[KOV_COORD] = val(c[axis]);
      // One node answers 1; on several the answer is not this test's question.
      int several = -1;
      // On several nodes the library's own answer goes into the table, so the comparison then
      // shows only that both handle forms agree with it.
      if (!single) {
        EXPECT_EQ(KOV_get_attribute(g, KOV_ON_SINGLE_SMP, 0, &several), 0);
      }
      want[KOV_ON_SINGLE_SMP] = val(single ? 1 : several);
      expect_both_forms(g, axis, want, major == VRENK_MAJOR_COLUMN ? "column grid" : "row grid");
    }
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
}

TEST_F(Attributes, KindsOutsideTheirHandleAreReported) {
  Dense d;
  ASSERT_EQ(KOV_set_safety(2), 0);  // reports are printed from level 2 on
  int v = 0;
  kovtest::Capture err;
  EXPECT_EQ(KOV_get_attribute(d.a, KOV_NONZEROS, 0, &v), kInvalid);
  const std::string text = err.text();
  // Each process looks for its own rank in its own report.
  EXPECT_NE(text.find("KOV error: KOV_get_attribute (process " + std::to_string(me()) +
                      "), error = KOV_ERR_ATTR_INVALID"),
            std::string::npos)
      << text;
  ASSERT_EQ(KOV_set_safety(0), 0);
}

// An axis outside the rank is 32 for the kinds that take one; a null value
// pointer is 31 for every kind.
TEST_F(Attributes, AxisAndValueFaults) {
  Dense d;
  Sparse sp(KOV_SPARSE_COO, d.grid);
  struct Case {
    void *handle;
    int kind, axis, code;
  };
  // KOV_COORD is invalid for an array at a valid axis, yet axis 2 must give the axis fault, so the
  // axis is judged before the kind. Kinds without an axis ignore even 99.
  const std::vector<Case> cases = {
      {d.a, KOV_EXTENT, -1, KOV_ERR_ARG_AXISNUM},     {d.a, KOV_EXTENT, 2, KOV_ERR_ARG_AXISNUM},
      {d.a, KOV_BLOCK_SIZE, 2, KOV_ERR_ARG_AXISNUM},  {d.a, KOV_BLOCK_START, 5, KOV_ERR_ARG_AXISNUM},
      {d.a, KOV_SGRID_SIZE, -3, KOV_ERR_ARG_AXISNUM}, {d.a, KOV_AXIS_LOCAL, 2, KOV_ERR_ARG_AXISNUM},
      {d.a, KOV_COORD, 2, KOV_ERR_ARG_AXISNUM},       {d.a, KOV_ELEM_TYPE, 99, 0},
      {d.a, KOV_SGRID_ADDR, -1, 0},                   {&sp.s, KOV_EXTENT, 2, KOV_ERR_ARG_AXISNUM},
      {&sp.s, KOV_EXTENT, -1, KOV_ERR_ARG_AXISNUM},   {&sp.s, KOV_NONZEROS, 9, 0},
      {d.grid, KOV_EXTENT, 2, KOV_ERR_ARG_AXISNUM},   {d.grid, KOV_COORD, -1, KOV_ERR_ARG_AXISNUM},
      {d.grid, KOV_RANK, 7, 0},
  };
  for (const Case &c : cases) {
    // The cases mix int and pointer kinds, so the variable must have room for either.
    intptr_t value = 0;
    EXPECT_EQ(KOV_get_attribute(c.handle, static_cast<KOV_attr_type>(c.kind), c.axis, &value),
              c.code)
        << "kind " << c.kind << " axis " << c.axis;
  }
  for (void *h : {static_cast<void *>(d.a), static_cast<void *>(&sp.s), d.grid})
    for (int kind = 1; kind <= 24; ++kind)
      EXPECT_EQ(KOV_get_attribute(h, static_cast<KOV_attr_type>(kind), 0, nullptr),
                KOV_ERR_ARG_NULL)
          << "kind " << kind;
  // Both arguments are wrong here, and the null pointer must be the one reported.
  EXPECT_EQ(KOV_get_attribute(d.a, KOV_EXTENT, 9, nullptr), KOV_ERR_ARG_NULL);
}

// The Fortran-callable twin: the address of the handle variable, axes
// counted from 1, and the nine integers of the ScaLAPACK-layout record
// copied out for kind 23.
TEST_F(Attributes, FortranTwin) {
  Dense d;
  for (int axis = 1; axis <= 2; ++axis) {
    int kind = KOV_EXTENT, value = kUntouched, ierr = -1;
    kov_get_attribute_(&d.a, &kind, &axis, &value, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(value, d.ext[axis - 1]);
    kind = KOV_SGRID_SIZE;
    kov_get_attribute_(&d.a, &kind, &axis, &value, &ierr);
    EXPECT_EQ(value, d.held(axis - 1));
  }
  int kind = KOV_SCALAPACK_DESC, axis = 1, ierr = -1;
  std::vector<int> nine(9, kUntouched);
  kov_get_attribute_(&d.a, &kind, &axis, nine.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nine, scalapack_desc(11, 7, 3, 2, d.start[0], 0, nine[1], std::max(1, d.held(0))));

  std::vector<int> cube = {2, 3, 4};
  KOV_array_t b = nullptr;
  ASSERT_EQ(KOV_declare(&b, 3, cube.data(), KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC), 0);
  std::vector<int> untouched(9, kUntouched);
  // kind is still KOV_SCALAPACK_DESC. A rank-3 array has no such record to copy, so the call must
  // answer 0 and leave all nine integers alone.
  kov_get_attribute_(&b, &kind, &axis, untouched.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(untouched, std::vector<int>(9, kUntouched));
  EXPECT_EQ(KOV_free(&b), 0);
}
