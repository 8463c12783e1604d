// Bad input at the public entries: one row per case (entry, what is wrong,
// the code every process must answer), each run at safety levels 0 and 2.
// At level 0 nothing may be printed. The cases that end the job are in
// bad_input_fatal.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"

extern "C" {
// These prototypes are written by hand and have C linkage, so the linker compares names alone. A
// change to the parameters of the library functions must be repeated here or the arguments arrive
// garbled. KOV_DefineArray returns the handle itself and has no error code to test.
KOV_API KOV_array_t KOV_DefineArray(void *address, int rank, int type, int *extents, int *blocks,
                                    int *starts, int *grid_extents);
// Counterpart of KOV_DefineArray: the handle goes in by value, unlike KOV_free, which takes the
// address of the handle.
KOV_API KOV_array_t KOV_UnDefineArray(KOV_array_t a);
// Fortran calling convention: scalars travel by address and the status comes back through ier,
// hence the wrapper forall_twin below.
void kov_forall_(KOV_array_t *a, KOV_forall_fn fn, int *fn_type, int *sub, int *ier);
}

namespace {

// Number of processes in the job. Extents and bad values are written in terms of it, so that P()
// is the first invalid row coordinate of the P x 1 grid whatever size the job has.
int P() { return kovtest::world_size(); }

// Arrays and grids the cases use, made afresh for each level.
struct World {
  // Its second extent is 1, so on axis 1 the single valid block start is 0; several block start
  // rows depend on that.
  KOV_pgrid_t column = nullptr;  // P x 1
  KOV_array_t d = nullptr;       // (2P + 1) x 5 doubles on column
  // Differs from d in element type alone, so a transfer between the two can be refused for nothing
  // but the type.
  KOV_array_t f = nullptr;       // the same in floats
  // Same rank and type as d with one more column. The plain copy must refuse the pair for its
  // extents, while the detailed copies use it as a well-matched partner and get one bad bound,
  // stride or permutation at a time.
  KOV_array_t wide = nullptr;    // (2P + 1) x 6 doubles
  KOV_array_t line = nullptr;    // rank 1
  KOV_array_t cube = nullptr;    // rank 3
  KOV_array_t stray = nullptr;   // minimal interface, first block beyond the grid
  // Storage behind stray, which keeps a bare pointer into it. The vector must not be resized once
  // stray is defined, and must live until stray is undefined.
  std::vector<double> stray_data;
  // Valid descriptor of d in the standard ScaLAPACK order: DTYPE, CTXT, M, N, MB, NB, RSRC, CSRC,
  // LLD, indexed from 0. It holds a BLACS context of the current run, so it is rebuilt with each
  // World.
  int desc[9] = {};

  // Needs a library already started by KOV_init. The checks are EXPECT and not ASSERT because the
  // fatal form returns from the function, which googletest does not allow in a constructor.
  World() {
    int shape[2] = {P(), 1};
    EXPECT_EQ(KOV_set_process_grid(&column, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr), 0);
    // With 4 processes this gives 9 x 5 for d, f and stray, and 9 x 6 for wide. The extents of
    // line and cube do not depend on the process count.
    int e[2] = {2 * P() + 1, 5}, ew[2] = {2 * P() + 1, 6}, e1[1] = {7}, e3[3] = {3, 4, 5};
    EXPECT_EQ(KOV_declare_detailed(&d, nullptr, 2, e, KOV_TYPE_REAL8, nullptr, nullptr, nullptr,
                                   column, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare_detailed(&f, nullptr, 2, e, KOV_TYPE_REAL4, nullptr, nullptr, nullptr,
                                   column, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare_detailed(&wide, nullptr, 2, ew, KOV_TYPE_REAL8, nullptr, nullptr,
                                   nullptr, column, KOV_USE_MALLOC), 0);
    // line and cube name no grid and so get the library's default layout, unlike the three arrays
    // above, which sit on column.
    EXPECT_EQ(KOV_declare(&line, 1, e1, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_declare(&cube, 3, e3, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    EXPECT_EQ(KOV_to_ScaLAPACK_desc(d, desc, nullptr, nullptr), 0);
    // The minimal interface checks nothing: a first block on grid row P
    // names no process, which the movers must find out for themselves.
    int blocks[2] = {2, 5}, starts[2] = {P(), 0};
    // Each process reserves room for the whole array, 45 doubles with 4 processes, so no local
    // share can be larger than the buffer.
    stray_data.assign(static_cast<size_t>(2 * P() + 1) * 5, 0.0);
    // The grid is passed here as its extents and not as the handle column. The rows of that grid
    // are 0 to P - 1, so the start P lies one past the last.
    stray = KOV_DefineArray(stray_data.data(), 2, KOV_TYPE_REAL8, e, blocks, starts, shape);
  }
  // Runs while the library is still up, so a World has to go out of scope before KOV_exit. The
  // arrays are released before the grid they lie on, and stray_data is destroyed after this body,
  // when stray no longer refers to it.
  ~World() {
    KOV_UnDefineArray(stray);
    for (KOV_array_t *a : {&d, &f, &wide, &line, &cube}) EXPECT_EQ(KOV_free(a), 0);
    EXPECT_EQ(KOV_free_process_grid(&column), 0);
  }

  // desc with one field changed.
  std::vector<int> desc_with(int field, int value) const {
    // Works on a copy, so desc stays valid for the rows that follow. For example desc_with(6, P())
    // keeps eight fields right and puts RSRC one past the last process row.
    std::vector<int> v(desc, desc + 9);
    v[field] = value;
    return v;
  }
};

// One row of the table. entry and what serve the failure trace; code is compared with what call
// returns.
struct Case {
  const char *entry;
  const char *what;
  int code;
  // Gets the World at call time and stores no reference to it, which lets one table serve several
  // Worlds in turn.
  std::function<int(World &)> call;
};

// Declares into a fresh handle; an array made by mistake is freed so that
// the next case starts clean.
int declare(int rank, std::vector<int> extents, int type, int *blocks, int *starts, int *flags,
            KOV_pgrid_t grid, int kind, void *address = nullptr) {
  // Starts as a recognisable non-null value, so that a refusal which leaves the handle untouched
  // is told apart from one that sets it to null.
  KOV_array_t a = reinterpret_cast<KOV_array_t>(uintptr_t{0x5a5a});
  // type and kind come in as plain ints and are cast here, so a row can pass values outside the
  // enumerations, such as type 7 or kind -1.
  int rc = KOV_declare_detailed(&a, address, rank, extents.data(), static_cast<KOV_data_type>(type),
                                blocks, starts, flags, grid, static_cast<KOV_alloc_type>(kind));
  if (rc == 0) KOV_free(&a);
  // Replaces a possibly correct code by -1, so the row fails on the handle even if the code was
  // right.
  if (rc != 0 && a != nullptr) return -1;  // a refused declaration leaves a null handle
  return rc;
}

// The descriptor is taken by value because the entry wants a writable pointer. With storage false
// the local address is null, which is how the missing storage row is made.
int from_desc(std::vector<int> desc, int type = KOV_TYPE_REAL8, bool storage = true) {
  // Rows that pass this buffer all expect a refusal, so it has to supply a non-null address and
  // not the size of any local share.
  static double scratch[64];
  KOV_array_t a = nullptr;
  int rc = KOV_from_ScaLAPACK_desc(&a, desc.data(), type, storage ? scratch : nullptr);
  if (rc == 0) KOV_free(&a);
  return rc;
}

// An empty vector is passed on as a null pointer, for the extents and for the process list. So
// {1}, 1, {} means one process announced with no list, whereas nprocs 0 with {} asks for no list
// at all.
int grid(int rank, int major, std::vector<int> extents, int nprocs, std::vector<int> procs) {
  KOV_pgrid_t g = nullptr;
  int rc = KOV_set_process_grid(&g, rank, major, extents.empty() ? nullptr : extents.data(),
                                nprocs, procs.empty() ? nullptr : procs.data());
  // A grid accepted against expectation is released here, so the row fails on its code without
  // leaving a grid behind for later rows.
  if (rc == 0) KOV_free_process_grid(&g);
  return rc;
}

// Bounds go as lower, upper, stride for a, then the same for b. Upper bounds are inclusive: {0, 4}
// with stride 1 covers all 5 columns of d, and {0, 5} is one too far. Strides count in the length
// too, so 0 to 4 by 2 selects 3 elements against 5 by 1.
int copy_detailed(KOV_array_t a, KOV_array_t b, std::vector<int> la, std::vector<int> ua,
                  std::vector<int> sa, std::vector<int> lb, std::vector<int> ub, std::vector<int> sb,
                  int *perm = nullptr) {
  return KOV_copy_array_detailed(a, b, la.data(), ua.data(), sa.data(), lb.data(), ub.data(),
                                 sb.data(), perm);
}

// Same order of bounds as copy_detailed; the last argument of KOV_ast is left null in all the
// rows.
int ast(KOV_array_t a, KOV_array_t b, std::vector<int> la, std::vector<int> ua, std::vector<int> sa,
        std::vector<int> lb, std::vector<int> ub, std::vector<int> sb) {
  return KOV_ast(a, b, la.data(), ua.data(), sa.data(), lb.data(), ub.data(), sb.data(), nullptr);
}

// Accessors of the VRENK family return nothing and report through their last argument; this turns
// that into a return value the table can compare. The template parameter accepts them by whatever
// function type they have.
template <class Accessor>
int accessor_ierr(Accessor get, VRENK_descriptor_p d, int *value) {
  // A start value of -1 keeps an accessor that never writes its status from being read as success.
  int ierr = -1;
  get(d, value, &ierr);
  return ierr;
}

// vrenk_numroc_ takes addresses; this takes values, so rows can pass literals. The row with a null
// argument has to call the function directly.
int numroc(int n, int nb, int c, int s, int p) { return vrenk_numroc_(&n, &nb, &c, &s, &p); }

// The Fortran-callable forall with a null procedure.
int forall_twin(KOV_array_t a, int fn_type, int *sub) {
  // With no subsection the callee still receives a valid address, that of a zero, and not a null
  // pointer. That leaves the procedure as the one null argument.
  int ierr = -1, none = 0;
  kov_forall_(&a, nullptr, &fn_type, sub ? sub : &none, &ierr);
  return ierr;
}

// Array handles are untyped pointers, so this is a plain cast without any check: the caller must
// pass a live array.
VRENK_descriptor_p desc_of(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// Three such extents multiply to nearly 2^93, beyond 64 bits before any element size comes in, and
// far beyond an int when used as grid extents.
const int kBig = INT_MAX;  // 2^31 - 1

// The table is built on the first call and then shared by both safety levels and by the scope
// test. Rows run in table order against one World, so a new row must leave the World as it found
// it.
const std::vector<Case> &cases() {
  // These are static because the lambdas below capture nothing and can name only variables of
  // static storage. As block starts on the P x 1 grid, two is out of range on axis 1 for any P,
  // and on axis 0 as well when P is 1 or 2.
  static int two[2] = {2, 2}, zero_block[2] = {3, 0}, flag2[2] = {2, 0}, start_neg[2] = {0, -1};
  // Both have the right length for rank 2. perm_out names axis 2, which does not exist; perm_twice
  // stays within 0 and 1 but repeats an axis, so it gets past a range check and needs a test for
  // duplicates.
  static int perm_out[2] = {0, 2}, perm_twice[2] = {1, 1};
  // The 2^61 + 8 row factors as 8 * (2^29 + 1 + 2^15) * (2^29 + 1 - 2^15) = 8 * ((2^29 + 1)^2 -
  // 2^30) = 8 * (2^58 + 1). The element count still fits in 64 bits; just the step to bytes wraps,
  // to a small positive size that a check made after multiplying would accept.
  static const std::vector<Case> table = {
      // Declarations, in the order of their checks.
      {"KOV_declare_detailed", "null out handle", KOV_ERR_ARG_NULL,
       [](World &) {
         // Called directly, since declare always supplies the address of a handle.
         int e[1] = {4};
         return KOV_declare_detailed(nullptr, nullptr, 1, e, KOV_TYPE_REAL8, nullptr, nullptr,
                                     nullptr, nullptr, KOV_USE_MALLOC);
       }},
      {"KOV_declare_detailed", "rank 0", KOV_ERR_ARG_RANK,
       [](World &) { return declare(0, {4}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "rank 32", KOV_ERR_ARG_RANK,
       [](World &) { return declare(32, std::vector<int>(32, 1), KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "type 7", KOV_ERR_ARG_DTYPE,
       [](World &) { return declare(1, {4}, 7, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "null extents", KOV_ERR_ARG_NULL,
       [](World &) {
         // Direct call again: declare would pass the data pointer of a vector, not a null pointer.
         KOV_array_t a = nullptr;
         return KOV_declare_detailed(&a, nullptr, 1, nullptr, KOV_TYPE_REAL8, nullptr, nullptr,
                                     nullptr, nullptr, KOV_USE_MALLOC);
       }},
      {"KOV_declare_detailed", "extent 0", KOV_ERR_ARG_EXTENTS,
       [](World &) { return declare(2, {4, 0}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "2^64 doubles", KOV_ERR_ARG_EXTENTS,
       [](World &) { return declare(3, {1 << 30, 1 << 30, 16}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "elements beyond 64 bits", KOV_ERR_ARG_EXTENTS,
       [](World &) { return declare(3, {kBig, kBig, kBig}, KOV_TYPE_INT4, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "bytes exactly 2^64", KOV_ERR_ARG_EXTENTS,
       [](World &) { return declare(3, {1 << 30, 1 << 30, 1}, KOV_TYPE_CMPX16, nullptr, nullptr, nullptr, nullptr, 0); }},
      // 2^61 + 8 doubles: 2^64 + 64 bytes, which wrap round to 64.
      {"KOV_declare_detailed", "2^61 + 8 doubles", KOV_ERR_ARG_EXTENTS,
       [](World &) { return declare(3, {8, (1 << 29) + (1 << 15) + 1, (1 << 29) - (1 << 15) + 1}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "block size 0", KOV_ERR_ARG_BLKSIZE,
       [](World &) { return declare(2, {4, 4}, KOV_TYPE_REAL8, zero_block, nullptr, nullptr, nullptr, 0); }},
      {"KOV_declare_detailed", "allocation kind 5", KOV_ERR_ARG_ALLOCTYPE,
       [](World &) { return declare(1, {4}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, 5); }},
      {"KOV_declare_detailed", "allocation kind -1", KOV_ERR_ARG_ALLOCTYPE,
       [](World &) { return declare(1, {4}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr, -1); }},
      {"KOV_declare_detailed", "axis flag 2", KOV_ERR_ARG_DISTTYPE,
       [](World &) { return declare(2, {4, 4}, KOV_TYPE_REAL8, nullptr, nullptr, flag2, nullptr, 0); }},
      {"KOV_declare_detailed", "grid handle naming an array", KOV_ERR_PGRID_NULL,
       [](World &w) { return declare(2, {4, 4}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, w.d, 0); }},
      {"KOV_declare_detailed", "grid handle a small integer", KOV_ERR_PGRID_NULL,
       [](World &) { return declare(2, {4, 4}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, reinterpret_cast<KOV_pgrid_t>(uintptr_t{42}), 0); }},
      {"KOV_declare_detailed", "block start at the grid extent", KOV_ERR_ARG_BLKSTART,
       [](World &w) {
         // Row coordinates run from 0 to P - 1, so this is the smallest start that is too large;
         // axis 1 keeps the valid start 0.
         int starts[2] = {P(), 0};
         return declare(2, {4, 4}, KOV_TYPE_REAL8, nullptr, starts, nullptr, w.column, 0);
       }},
      {"KOV_declare_detailed", "block start beyond a grid extent of 1", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return declare(2, {4, 4}, KOV_TYPE_REAL8, nullptr, two, nullptr, w.column, 0); }},
      {"KOV_declare_detailed", "negative block start", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return declare(2, {4, 4}, KOV_TYPE_REAL8, nullptr, start_neg, nullptr, w.column, 0); }},
      {"KOV_declare_detailed", "block start outside the default grid", KOV_ERR_ARG_BLKSTART,
       [](World &) {
         // One axis spread over P processes has no coordinate P, so the start is wrong without the
         // row having to name a grid.
         int starts[1] = {P()};
         return declare(1, {8}, KOV_TYPE_REAL8, nullptr, starts, nullptr, nullptr, 0);
       }},
      {"KOV_declare_detailed", "caller's storage missing on processes holding elements", KOV_ERR_ARG_NULL,
       [](World &w) { return declare(2, {2 * P() + 1, 5}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, w.column, KOV_DONOT_ALLOCATE); }},
      {"KOV_declare", "allocation kind 4", KOV_ERR_ARG_ALLOCTYPE,
       [](World &) {
         // Rank 0, extent -1 and type 0 are wrong as well, yet the allocation code is expected:
         // KOV_declare has to test the kind before the rest. It has no address parameter through
         // which a caller could supply storage.
         int e[1] = {-1};
         KOV_array_t a = nullptr;
         return KOV_declare(&a, 0, e, static_cast<KOV_data_type>(0), nullptr, KOV_DONOT_ALLOCATE);
       }},
      // Release.
      {"KOV_free", "null pointer", KOV_ERR_ARG_NULL, [](World &) { return KOV_free(nullptr); }},
      {"KOV_free", "null handle", KOV_ERR_ARG_NULL,
       [](World &) {
         // The address is valid and the handle behind it is null, a different path from the row
         // above with the same answer.
         KOV_array_t a = nullptr;
         return KOV_free(&a);
       }},
      {"KOV_free", "a grid", KOV_ERR_ARG_ARRAY,
       [](World &w) {
         // Passes a copy of the handle, so that World's own column is not changed through the
         // pointer and its destructor can still release it.
         KOV_array_t g = w.column;
         return KOV_free(&g);
       }},
      // Attributes.
      {"KOV_get_attribute", "element type of a grid", KOV_ERR_ATTR_INVALID,
       [](World &w) {
         // May stay unset: the query is refused and the row looks at the returned code alone.
         int v;
         return KOV_get_attribute(w.column, KOV_ELEM_TYPE, 0, &v);
       }},
      {"KOV_get_attribute", "coordinate of an array", KOV_ERR_ATTR_INVALID,
       [](World &w) {
         int v;
         return KOV_get_attribute(w.d, KOV_COORD, 0, &v);
       }},
      {"KOV_get_attribute", "null value", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_get_attribute(w.d, KOV_RANK, 0, nullptr); }},
      {"KOV_get_attribute", "extent of axis 2 of a rank-2 array", KOV_ERR_ARG_AXISNUM,
       [](World &w) {
         // A rank-2 array has axes 0 and 1, so 2 is the first number out of range; the next row
         // takes the first one below.
         int v;
         return KOV_get_attribute(w.d, KOV_EXTENT, 2, &v);
       }},
      {"KOV_get_attribute", "block start of axis -1", KOV_ERR_ARG_AXISNUM,
       [](World &w) {
         int v;
         return KOV_get_attribute(w.d, KOV_BLOCK_START, -1, &v);
       }},
      {"KOV_get_attribute", "grid coordinate of axis 2", KOV_ERR_ARG_AXISNUM,
       [](World &w) {
         // Axis numbers of a grid are checked against the rank of the grid, which is 2 here.
         int v;
         return KOV_get_attribute(w.column, KOV_COORD, 2, &v);
       }},
      // The ScaLAPACK bridge.
      {"KOV_to_ScaLAPACK_desc", "null descriptor", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_to_ScaLAPACK_desc(w.d, nullptr, nullptr, nullptr); }},
      {"KOV_to_ScaLAPACK_desc", "rank 1", KOV_ERR_ARG_RANK,
       [](World &w) {
         int desc[9];
         return KOV_to_ScaLAPACK_desc(w.line, desc, nullptr, nullptr);
       }},
      {"KOV_to_ScaLAPACK_desc", "a grid", KOV_ERR_ARG_ARRAY,
       [](World &w) {
         int desc[9];
         return KOV_to_ScaLAPACK_desc(w.column, desc, nullptr, nullptr);
       }},
      {"KOV_to_ScaLAPACK_desc", "a small integer", KOV_ERR_ARG_ARRAY,
       [](World &) {
         // A full-sized descriptor is supplied, so the handle is the one thing wrong. The value 3
         // is not an address that may be read, so the entry has to recognise it without following
         // it.
         int desc[9];
         return KOV_to_ScaLAPACK_desc(reinterpret_cast<KOV_array_t>(uintptr_t{3}), desc, nullptr, nullptr);
       }},
      {"KOV_from_ScaLAPACK_desc", "null out handle", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_from_ScaLAPACK_desc(nullptr, w.desc, KOV_TYPE_REAL8, nullptr); }},
      {"KOV_from_ScaLAPACK_desc", "null descriptor", KOV_ERR_ARG_NULL,
       [](World &) {
         // Left unset on purpose of the row: the null descriptor must be noticed without reading
         // the handle.
         KOV_array_t a;
         return KOV_from_ScaLAPACK_desc(&a, nullptr, KOV_TYPE_REAL8, nullptr);
       }},
      {"KOV_from_ScaLAPACK_desc", "dtype 2", KOV_ERR_NOTSUPPORT,
       [](World &w) { return from_desc(w.desc_with(0, 2)); }},
      {"KOV_from_ScaLAPACK_desc", "RSRC at nprow", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return from_desc(w.desc_with(6, P())); }},
      {"KOV_from_ScaLAPACK_desc", "RSRC negative", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return from_desc(w.desc_with(6, -1)); }},
      {"KOV_from_ScaLAPACK_desc", "CSRC at npcol", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return from_desc(w.desc_with(7, 1)); }},
      {"KOV_from_ScaLAPACK_desc", "CSRC negative", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return from_desc(w.desc_with(7, -5)); }},
      {"KOV_from_ScaLAPACK_desc", "M negative", KOV_ERR_ARG_EXTENTS,
       [](World &w) { return from_desc(w.desc_with(2, -1)); }},
      {"KOV_from_ScaLAPACK_desc", "NB negative", KOV_ERR_ARG_BLKSIZE,
       [](World &w) { return from_desc(w.desc_with(5, -2)); }},
      {"KOV_from_ScaLAPACK_desc", "MB 0", KOV_ERR_ARG_BLKSIZE,
       [](World &w) { return from_desc(w.desc_with(4, 0)); }},
      {"KOV_from_ScaLAPACK_desc", "element type 3", KOV_ERR_ARG_DTYPE,
       [](World &w) { return from_desc(w.desc_with(0, 1), 3); }},
      {"KOV_from_ScaLAPACK_desc", "no local storage", KOV_ERR_ARG_NULL,
       [](World &w) { return from_desc(w.desc_with(0, 1), KOV_TYPE_REAL8, false); }},
      // The plain copy, in the order of its checks; then a layout the
      // movers must refuse themselves.
      {"KOV_copy_array", "ranks differ", KOV_ERR_MATCH_RANK,
       [](World &w) { return KOV_copy_array(w.d, w.cube); }},
      {"KOV_copy_array", "extents differ", KOV_ERR_MATCH_EXTENTS,
       [](World &w) { return KOV_copy_array(w.d, w.wide); }},
      {"KOV_copy_array", "types differ", KOV_ERR_MATCH_DTYPE,
       [](World &w) { return KOV_copy_array(w.d, w.f); }},
      {"KOV_copy_array", "source's first block beyond the grid", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return KOV_copy_array(w.stray, w.d); }},
      {"KOV_copy_array", "destination's first block beyond the grid", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return KOV_copy_array(w.d, w.stray); }},
      {"KOV_cshift", "first block beyond the grid", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return KOV_cshift(w.stray, 0, 1); }},
      // The minimal interface declares 2^63 bytes unchecked; the movers
      // refuse to form byte counts that large.
      {"KOV_cshift", "array of 2^63 bytes", KOV_ERR_ARG_EXTENTS,
       [](World &) {
         // 2^30 * 2^30 elements of 8 bytes are 2^63 bytes, one more than a signed 64-bit integer
         // can hold. The element count 2^60 does fit, so the refusal has to come from the byte
         // count.
         int e[2] = {1 << 30, 1 << 30}, blocks[2] = {1 << 20, 1 << 30}, starts[2] = {0, 0},
             shape[2] = {P(), 1};
         // One double stands behind an array declared as 2^63 bytes; it supplies an address and
         // must never be used as data.
         static double never_written[1];
         KOV_array_t huge = KOV_DefineArray(never_written, 2, KOV_TYPE_REAL8, e, blocks, starts, shape);
         // The code is kept so that the handle can be undefined before returning, whether or not
         // the shift was refused.
         int rc = KOV_cshift(huge, 0, 1);
         KOV_UnDefineArray(huge);
         return rc;
       }},
      {"KOV_declare_detailed", "2^63 bytes over caller's storage", KOV_ERR_ARG_EXTENTS,
       [](World &w) {
         // The same 2^63 bytes through the checking declaration. Storage is supplied, so the
         // missing address cannot be what gets refused.
         static double never_written[1];
         return declare(2, {1 << 30, 1 << 30}, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, w.column,
                        KOV_DONOT_ALLOCATE, never_written);
       }},
      {"KOV_cshift", "axis -1", KOV_ERR_ARG_AXISNUM, [](World &w) { return KOV_cshift(w.d, -1, 1); }},
      {"KOV_cshift", "axis 2 of a rank-2 array", KOV_ERR_ARG_AXISNUM,
       [](World &w) { return KOV_cshift(w.d, 2, 1); }},
      {"KOV_cshift", "shift of the whole extent", KOV_ERR_INDX_INVALID,
       [](World &w) { return KOV_cshift(w.d, 1, 5); }},
      {"KOV_cshift", "shift below minus the extent", KOV_ERR_INDX_INVALID,
       [](World &w) { return KOV_cshift(w.d, 1, -5); }},
      // The detailed copy and the section transfer.
      {"KOV_copy_array_detailed", "ranks differ", KOV_ERR_MATCH_RANK,
       [](World &w) { return copy_detailed(w.d, w.line, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}); }},
      {"KOV_copy_array_detailed", "types differ", KOV_ERR_MATCH_DTYPE,
       [](World &w) { return copy_detailed(w.d, w.f, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}); }},
      {"KOV_copy_array_detailed", "permutation entry 2", KOV_ERR_ARG_AXISNUM,
       [](World &w) { return copy_detailed(w.d, w.wide, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}, perm_out); }},
      {"KOV_copy_array_detailed", "permutation naming an axis twice", KOV_ERR_TRANS_PERMAX,
       [](World &w) { return copy_detailed(w.d, w.wide, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}, perm_twice); }},
      {"KOV_copy_array_detailed", "null bounds", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_copy_array_detailed(w.d, w.wide, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"KOV_copy_array_detailed", "negative lower bound", KOV_ERR_INDX_INVALID,
       [](World &w) { return copy_detailed(w.d, w.wide, {-1, 0}, {0, 0}, {1, 1}, {0, 0}, {1, 0}, {1, 1}); }},
      {"KOV_copy_array_detailed", "upper bound at the extent", KOV_ERR_INDX_INVALID,
       [](World &w) { return copy_detailed(w.d, w.wide, {0, 0}, {0, 5}, {1, 1}, {0, 0}, {0, 5}, {1, 1}); }},
      {"KOV_copy_array_detailed", "stride 0", KOV_ERR_INDX_INVALID,
       [](World &w) { return copy_detailed(w.d, w.wide, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 0}, {1, 1}); }},
      {"KOV_copy_array_detailed", "sections of different lengths", KOV_ERR_INDX_INVALID,
       [](World &w) { return copy_detailed(w.d, w.wide, {0, 0}, {0, 4}, {1, 1}, {0, 0}, {0, 5}, {1, 1}); }},
      {"KOV_copy_array_detailed", "strided sections of different lengths", KOV_ERR_INDX_INVALID,
       [](World &w) { return copy_detailed(w.d, w.wide, {0, 0}, {2, 4}, {1, 2}, {0, 0}, {2, 4}, {1, 1}); }},
      {"KOV_copy_array_detailed", "source's first block beyond the grid", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return copy_detailed(w.stray, w.d, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1}); }},
      {"KOV_ast", "sections of different lengths", KOV_ERR_INDX_INVALID,
       [](World &w) { return ast(w.d, w.wide, {0, 0}, {1, 5}, {1, 1}, {0, 0}, {1, 6}, {1, 1}); }},
      {"KOV_ast", "stride 0", KOV_ERR_INDX_INVALID,
       [](World &w) { return ast(w.d, w.wide, {0, 0}, {1, 1}, {1, 0}, {0, 0}, {1, 1}, {1, 1}); }},
      {"KOV_ast", "types differ", KOV_ERR_MATCH_DTYPE,
       [](World &w) { return ast(w.d, w.f, {0, 0}, {1, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 1}); }},
      {"KOV_ast", "destination's first block beyond the grid", KOV_ERR_ARG_BLKSTART,
       [](World &w) { return ast(w.d, w.stray, {0, 0}, {1, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 1}); }},
      // Process grids.
      {"KOV_set_process_grid", "null out handle", KOV_ERR_ARG_NULL,
       [](World &) {
         // One position fits a job of any size, so the null out handle is the sole error.
         int e[1] = {1};
         return KOV_set_process_grid(nullptr, 1, VRENK_MAJOR_ROW, e, 0, nullptr);
       }},
      {"KOV_set_process_grid", "rank 32", KOV_ERR_ARG_RANK,
       [](World &) { return grid(32, VRENK_MAJOR_ROW, std::vector<int>(32, 1), 0, {}); }},
      {"KOV_set_process_grid", "majorness 3", KOV_ERR_ARG_MAJOR,
       [](World &) { return grid(1, 3, {1}, 0, {}); }},
      {"KOV_set_process_grid", "null extents", KOV_ERR_PGRID_EXTENTS,
       [](World &) { return grid(1, VRENK_MAJOR_ROW, {}, 0, {}); }},
      {"KOV_set_process_grid", "extent 0", KOV_ERR_PGRID_EXTENTS,
       [](World &) { return grid(2, VRENK_MAJOR_ROW, {1, 0}, 0, {}); }},
      {"KOV_set_process_grid", "more positions than processes", KOV_ERR_PGRID_EXTENTS,
       [](World &) { return grid(1, VRENK_MAJOR_ROW, {P() + 1}, 0, {}); }},
      {"KOV_set_process_grid", "positions overflowing an int", KOV_ERR_PGRID_EXTENTS,
       [](World &) { return grid(3, VRENK_MAJOR_ROW, {kBig, kBig, kBig}, 0, {}); }},
      {"KOV_set_process_grid", "null process list", KOV_ERR_ARG_NULL,
       [](World &) { return grid(1, VRENK_MAJOR_ROW, {1}, 1, {}); }},
      {"KOV_set_process_grid", "short process list", KOV_ERR_ARRTOOSMALL,
       [](World &) { return grid(2, VRENK_MAJOR_ROW, {1, 2}, 1, {0}); }},
      {"KOV_set_process_grid", "process outside the world", KOV_ERR_PGRID_NOPROCS,
       [](World &) { return grid(1, VRENK_MAJOR_ROW, {1}, 1, {P()}); }},
      {"KOV_set_process_grid", "negative process", KOV_ERR_PGRID_NOPROCS,
       [](World &) { return grid(1, VRENK_MAJOR_ROW, {1}, 1, {-1}); }},
      {"KOV_free_process_grid", "null pointer", KOV_ERR_ARG_NULL,
       [](World &) { return KOV_free_process_grid(nullptr); }},
      {"KOV_free_process_grid", "an array", KOV_ERR_PGRID_NULL,
       [](World &w) {
         // A local copy again, so w.d keeps its value. A live array is not accepted where a grid
         // is wanted, just as KOV_free refuses a grid.
         KOV_pgrid_t g = w.d;
         return KOV_free_process_grid(&g);
       }},
      {"KOV_free_process_grid", "a small integer", KOV_ERR_PGRID_NULL,
       [](World &) {
         // Neither null nor a readable address, so the entry must answer without dereferencing it.
         KOV_pgrid_t g = reinterpret_cast<KOV_pgrid_t>(uintptr_t{17});
         return KOV_free_process_grid(&g);
       }},
      // Safety level, timers, process-wide facts, queries.
      {"KOV_set_safety", "level 7", KOV_ERR_SAFELEV_INVAL, [](World &) { return KOV_set_safety(7); }},
      {"VRENK_timerOn", "index 64", KOV_ERR_INTERNAL, [](World &) { return VRENK_timerOn(64); }},
      {"VRENK_timerOn", "index -1", KOV_ERR_INTERNAL, [](World &) { return VRENK_timerOn(-1); }},
      {"VRENK_timerRead", "null seconds", KOV_ERR_ARG_NULL,
       [](World &) { return VRENK_timerRead(0, nullptr); }},
      {"VRENK_timerReadMax", "null seconds", KOV_ERR_ARG_NULL,
       [](World &) { return VRENK_timerReadMax(0, nullptr); }},
      {"VRENK_get_nprocs", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &) { return VRENK_get_nprocs(nullptr); }},
      {"VRENK_get_myrank", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &) { return VRENK_get_myrank(nullptr); }},
      {"VRENK_get_spokesnode", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &) { return VRENK_get_spokesnode(nullptr); }},
      {"VRENK_get_mynode_id", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &) {
         // These two VRENK entries take no descriptor, so accessor_ierr does not fit and the -1
         // start value is repeated by hand.
         int ierr = -1;
         VRENK_get_mynode_id(nullptr, &ierr);
         return ierr;
       }},
      {"VRENK_get_default_blacs_context", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &) {
         int ierr = -1;
         VRENK_get_default_blacs_context(nullptr, &ierr);
         return ierr;
       }},
      {"VRENK_get_type", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &w) { return accessor_ierr(VRENK_get_type, desc_of(w.d), nullptr); }},
      {"VRENK_get_rank", "null descriptor", KOV_ERR_ARG_NULL,
       [](World &) {
         // A valid place for the result, leaving the descriptor as the one null argument.
         int v;
         return accessor_ierr(VRENK_get_rank, nullptr, &v);
       }},
      {"VRENK_get_extents", "null count", KOV_ERR_ARG_NULL,
       [](World &w) {
         // VRENK_get_extents has a count argument between the values and the status. This row
         // gives the values and omits the count; the next one does the reverse.
         int v[2], ierr = -1;
         VRENK_get_extents(desc_of(w.d), v, nullptr, &ierr);
         return ierr;
       }},
      {"VRENK_get_extents", "null values", KOV_ERR_ARG_NULL,
       [](World &w) {
         // Matches the rank of w.d, so the count gives no reason for a refusal and the null values
         // must.
         int n = 2, ierr = -1;
         VRENK_get_extents(desc_of(w.d), nullptr, &n, &ierr);
         return ierr;
       }},
      {"VRENK_get_procgrid_desc", "null out-argument", KOV_ERR_ARG_NULL,
       [](World &w) {
         int ierr = -1;
         VRENK_get_procgrid_desc(desc_of(w.d), nullptr, &ierr);
         return ierr;
       }},
      {"KOV_array_query", "null result", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_array_query(desc_of(w.d), 1, nullptr, nullptr); }},
      {"KOV_array_query", "process query without its argument", KOV_ERR_ARG_NULL,
       [](World &w) {
         // The result has somewhere to go, so the refusal can come only from the null third
         // argument that query 5 needs.
         int64_t n;
         return KOV_array_query(desc_of(w.d), 5, nullptr, &n);
       }},
      // Null arguments of the array operations: nothing is read or
      // written.
      {"KOV_array_scalar_op2", "null scalar", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_array_scalar_op2(w.d, nullptr, KOV_OP_MUL); }},
      {"KOV_array_scalar_op2", "null scalar, assignment to floats", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_array_scalar_op2(w.f, nullptr, KOV_OP_ASSIGN); }},
      {"KOV_array_scalar_op2", "null scalar, bad operation first", KOV_ERR_ARG_OP,
       [](World &w) { return KOV_array_scalar_op2(w.d, nullptr, KOV_OP_MAX); }},
      {"KOV_reduce", "null result", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_reduce(w.d, KOV_OP_SUM, nullptr); }},
      {"KOV_reduce", "null result of a maximum", KOV_ERR_ARG_NULL,
       [](World &w) { return KOV_reduce(w.line, KOV_OP_MAX, nullptr); }},
      {"KOV_reduce", "null result, bad operation first", KOV_ERR_ARG_OP,
       [](World &w) { return KOV_reduce(w.d, KOV_OP_PLUS, nullptr); }},
      {"kov_forall_", "null element function", KOV_ERR_FORALL_INVFN,
       [](World &w) { return forall_twin(w.d, 1, nullptr); }},
      {"kov_forall_", "null subgrid function", KOV_ERR_FORALL_INVFN,
       [](World &w) { return forall_twin(w.cube, 2, nullptr); }},
      {"kov_forall_", "null index function", KOV_ERR_FORALL_INVFN,
       [](World &w) { return forall_twin(w.d, 3, nullptr); }},
      {"kov_forall_", "null index function over a subsection", KOV_ERR_FORALL_INVFN,
       [](World &w) {
         // A non-null subsection, three numbers for each of the two axes of w.d, sends this row
         // past the zero that forall_twin passes otherwise. The null procedure has to be caught
         // here too.
         int sub[6] = {1, 1, 2, 2, 1, 1};
         return forall_twin(w.d, 3, sub);
       }},
      // vrenk_numroc_ answers a count: an empty layout holds nothing.
      {"vrenk_numroc_", "block size 0 holds nothing", 0, [](World &) { return numroc(10, 0, 0, 0, 2); }},
      {"vrenk_numroc_", "no processes hold nothing", 0, [](World &) { return numroc(10, 3, 0, 0, 0); }},
      {"vrenk_numroc_", "negative block size holds nothing", 0, [](World &) { return numroc(10, -3, 0, 0, 2); }},
      {"vrenk_numroc_", "null argument holds nothing", 0,
       [](World &) {
         // The other arguments are valid, and the answer is a count and not an error code, so 0
         // here means no elements.
         int n = 10, p = 2, c = 0;
         return vrenk_numroc_(&n, nullptr, &c, &c, &p);
       }},
  };
  // Returning a reference is sound because the table is static and lives until the program ends.
  return table;
}

// The parameter is the safety level. Each level gets its own start and shut-down of the library,
// so nothing carries over from one to the other.
class BadInput : public testing::TestWithParam<int> {
 protected:
  // Runs before the test body and so before World is built, which needs the started library.
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  // The World is a local of the test body and is already destroyed here, so its arrays and grid
  // are released before KOV_exit.
  void TearDown() override {
    KOV_set_safety(0);
    EXPECT_EQ(KOV_exit(), 0);
  }
};

TEST_P(BadInput, EveryCaseAnswersItsCodeOnEveryProcess) {
  const int level = GetParam();
  // Built once for all the rows and before the level is set, so its own calls run at the level
  // KOV_init leaves.
  World w;
  for (const Case &c : cases()) {
    SCOPED_TRACE(std::string(c.entry) + ": " + c.what);
    // Set again for each row because rows may call KOV_set_safety themselves, as the one with
    // level 7 does.
    ASSERT_EQ(KOV_set_safety(level), 0);
    // Created after the level is set and directly before the call, so the text belongs to this
    // row.
    kovtest::Capture err;
    EXPECT_EQ(c.call(w), c.code);
    const std::string text = err.text();
    if (level == 0) {
      // The text is compared at level 0 only; at level 2 the code is still checked but what was
      // printed is not.
      EXPECT_EQ(text, "");
    }
    // The next case finds the library as it was: no scope left open.
    MPI_Barrier(MPI_COMM_WORLD);
  }
  // The arrays the refusals touched are intact: a real copy still works.
  ASSERT_EQ(KOV_set_safety(level), 0);
  // Source and destination are the same array, so ranks, extents and types agree by construction.
  EXPECT_EQ(KOV_copy_array(w.d, w.d), 0);
  // d has 2P + 1 rows, at least 3, so a shift by 1 along axis 0 is always within range.
  EXPECT_EQ(KOV_cshift(w.d, 0, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, BadInput, testing::Values(0, 2));

// The same refusals after the level 2 run leave the name stack at its
// bottom: every entry closed its scope.
TEST(BadInputScopes, NoScopeIsLeftOpen) {
  // A plain test without the fixture, so it has to start and stop the library itself.
  ASSERT_EQ(KOV_init(), 0);
  {
    // The inner block ends the World before the name is read and before KOV_exit, so the calls
    // made by its destructor are covered as well.
    World w;
    // The codes are ignored here because the parameterised test compares them; this loop is about
    // what the calls leave on the name stack.
    for (const Case &c : cases()) c.call(w);
  }
  KOV_set_safety(0);
  // Zeroed, so the buffer holds a valid empty string even if nothing is written to it.
  char name[80] = {};
  VRENK_i_get_current_procname(name);
  EXPECT_STREQ(name, "main");
  EXPECT_EQ(KOV_exit(), 0);
}

// The runs of this program make BLACS contexts, which the library watches
// through an MPI attribute key; every run ends with KOV_exit, so by the end
// every key made has been given back.
class EveryKeyFreed : public testing::Environment {
  // googletest runs this once after all the tests, when the last KOV_exit is done. The first check
  // keeps the second from passing as 0 == 0 in a run that created no key.
  void TearDown() override {
    EXPECT_GT(kovtest::mpi_counts.keyval_create, 0);
    EXPECT_EQ(kovtest::mpi_counts.keyval_free, kovtest::mpi_counts.keyval_create);
  }
};
// The initialiser registers the environment before main runs. googletest takes ownership of the
// object, so it must not be deleted here.
testing::Environment *const every_key_freed = testing::AddGlobalTestEnvironment(new EveryKeyFreed);

// The entries that answer a code for a handle naming nothing of the kind
// they want answer it for freed arrays, stray integers and the arrays and
// grids of an earlier run alike.
TEST(BadInputHandles, FreedWildAndStaleHandlesAnswerTheirCode) {
  ASSERT_EQ(KOV_init(), 0);
  int e[2] = {2 * P() + 1, 5}, shape[2] = {P(), 1};
  KOV_array_t a = nullptr, freed = nullptr;
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr), 0);
  ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 2, e, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, g,
                                 KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&freed, 2, e, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  // KOV_free gets the address of freed and can change it, so the old value is saved first.
  KOV_array_t kept = freed;
  ASSERT_EQ(KOV_free(&freed), 0);
  // Both words hold the address of the second one, so code that follows them as pointers stays in
  // readable memory and does not crash. A wrong acceptance then shows up as a wrong code.
  static uintptr_t garbage[2];
  garbage[0] = garbage[1] = reinterpret_cast<uintptr_t>(&garbage[1]);
  // Handles tried during the first run. a and g are still live at this point and are kept for the
  // second run.
  const std::vector<std::pair<const char *, void *>> run1 = {
      {"freed array", kept},
      {"unmapped address", reinterpret_cast<void *>(uintptr_t{0x7ffff0badc0de000})},
      {"heap words pointing at themselves", garbage},
  };
  // Tries one value where an array is wanted and twice where a grid is wanted: once to free it and
  // once to declare on it.
  auto expect_codes = [](const char *what, void *h) {
    SCOPED_TRACE(what);
    int desc[9];
    EXPECT_EQ(KOV_to_ScaLAPACK_desc(h, desc, nullptr, nullptr), KOV_ERR_ARG_ARRAY);
    // The call gets the address of a copy, so h still has its value for the declaration below.
    KOV_pgrid_t hg = h;
    EXPECT_EQ(KOV_free_process_grid(&hg), KOV_ERR_PGRID_NULL);
    int ext[2] = {4, 4};
    KOV_array_t out = nullptr;
    EXPECT_EQ(KOV_declare_detailed(&out, nullptr, 2, ext, KOV_TYPE_REAL8, nullptr, nullptr,
                                   nullptr, h, KOV_USE_MALLOC), KOV_ERR_PGRID_NULL);
    // The refused declaration must not hand out an array.
    EXPECT_EQ(out, nullptr);
  };
  for (auto &[what, h] : run1) expect_codes(what, h);
  // Shut down and start again: the arrays and grids of the first run are
  // handles no more.
  ASSERT_EQ(KOV_exit(), 0);
  // a and g were not freed, so they still hold the values of the first run. The test makes no new
  // array or grid from here on, so neither can stand for something it declared later.
  ASSERT_EQ(KOV_init(), 0);
  // For a, the descriptor check is the telling one, since even a live array is refused as a grid.
  // For g below it is the two grid checks, since a live grid is refused as an array anyway.
  expect_codes("array of an earlier run", a);
  expect_codes("grid of an earlier run", g);
  // Closes the second run; each KOV_init in this test needs its own KOV_exit, on which the key
  // count at the end of the program depends.
  EXPECT_EQ(KOV_exit(), 0);
}

}  // namespace
