// Declaration and release of dense arrays: the argument codes, default and
// detailed layouts against ScaLAPACK's numroc_ and descinit_, arrays held by
// one process, the storage kinds, KOV_free, and the communicators a run of
// the library leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arrays_support.h"
#include "sparse_desc.h"
#include "registered.h"
#include "test_support.h"
#include "vrenk_blacs.h"

using namespace arrays;

// Communicators counted through the profiling interface: every call that
// yields a communicator counts one made, every free one freed.
namespace {
// Running totals for this process, never reset. A check takes their difference before and after a
// stretch of work, so communicators made earlier do not disturb it.
long comms_made = 0, comms_freed = 0;
// The PMPI call is an argument of made, so it has finished and filled *out before this body runs.
// MPI_COMM_NULL is not counted: a split with MPI_UNDEFINED, or a create on a process outside the
// group, succeeds but leaves nothing to free, and counting it would upset the balance.
int made(int rc, MPI_Comm *out) {
  if (rc == MPI_SUCCESS && *out != MPI_COMM_NULL) ++comms_made;
  return rc;
}
}  // namespace

extern "C" {
// These definitions take the place of the MPI library's own entry points at link time, which is
// why they need C linkage and the exact MPI signatures. The real work goes to the PMPI_ name;
// calling the MPI_ name here would recurse.
int MPI_Comm_dup(MPI_Comm c, MPI_Comm *out) { return made(PMPI_Comm_dup(c, out), out); }
int MPI_Comm_dup_with_info(MPI_Comm c, MPI_Info info, MPI_Comm *out) {
  return made(PMPI_Comm_dup_with_info(c, info, out), out);
}
int MPI_Comm_split(MPI_Comm c, int color, int key, MPI_Comm *out) {
  return made(PMPI_Comm_split(c, color, key, out), out);
}
int MPI_Comm_split_type(MPI_Comm c, int type, int key, MPI_Info info, MPI_Comm *out) {
  return made(PMPI_Comm_split_type(c, type, key, info, out), out);
}
int MPI_Comm_create(MPI_Comm c, MPI_Group g, MPI_Comm *out) {
  return made(PMPI_Comm_create(c, g, out), out);
}
int MPI_Comm_create_group(MPI_Comm c, MPI_Group g, int tag, MPI_Comm *out) {
  return made(PMPI_Comm_create_group(c, g, tag, out), out);
}
int MPI_Cart_create(MPI_Comm c, int n, const int dims[], const int periods[], int reorder,
                    MPI_Comm *out) {
  return made(PMPI_Cart_create(c, n, dims, periods, reorder, out), out);
}
// Counted before the call, since PMPI_Comm_free sets the handle to MPI_COMM_NULL on success.
int MPI_Comm_free(MPI_Comm *c) {
  ++comms_freed;
  return PMPI_Comm_free(c);
}
}  // extern "C"

namespace {

using Declare = Session;

int P() { return world_size(); }
int me() { return world_rank(); }

// One way of declaring the 100 x 37 array. An empty vector stands for an argument left to the
// library, and the test then works out the default that should result.
struct Layout {
  const char *what;
  std::vector<int> flags, blocks, starts;
  bool own_grid;  // declared on KOV_set_process_grid's grid of the free shape
};

// Checks a 2-d or 1-d array's attributes and ScaLAPACK-layout record
// against the layout worked out from the grid extents e.
void expect_layout(KOV_array_t a, const std::vector<int> &ext, const std::vector<int> &e,
                   const std::vector<int> &local, const std::vector<int> &nb,
                   const std::vector<int> &start, const std::string &what) {
  SCOPED_TRACE(what);
  const int rank = static_cast<int>(ext.size());
  // The rank itself is taken as the position in the grid, so this helper suits grids that number
  // processes in rank order. A grid with a permuted process table needs its own lookup, as in
  // AllLocalArrayLivesOnTheBlockStartProcess.
  const std::vector<int> c = coords_of(me(), e, true);
  KOV_pgrid_t g = attr_ptr(a, KOV_PGRID_DESC);
  // A failed ASSERT returns from this helper only; the caller carries on and still frees its array
  // and grid.
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(attr_int(g, KOV_RANK), rank);
  long count = 1;
  for (int i = 0; i < rank; ++i) {
    EXPECT_EQ(attr_int(g, KOV_EXTENT, i), e[i]) << "axis " << i;
    EXPECT_EQ(attr_int(g, KOV_COORD, i), c[i]) << "axis " << i;
    EXPECT_EQ(attr_int(a, KOV_EXTENT, i), ext[i]) << "axis " << i;
    EXPECT_EQ(attr_int(a, KOV_AXIS_LOCAL, i), local[i]) << "axis " << i;
    EXPECT_EQ(attr_int(a, KOV_BLOCK_SIZE, i), nb[i]) << "axis " << i;
    EXPECT_EQ(attr_int(a, KOV_BLOCK_START, i), start[i]) << "axis " << i;
    // A local axis lies whole at its start coordinate and is empty at the others. A distributed
    // axis follows numroc: extent 10 in blocks of 3 over 4 coordinates from start 0 gives 3, 3, 3
    // and 1.
    const int held = local[i] ? (c[i] == start[i] ? ext[i] : 0)
                              : numroc(ext[i], nb[i], c[i], start[i], e[i]);
    EXPECT_EQ(attr_int(a, KOV_SGRID_SIZE, i), held) << "axis " << i;
    // One empty axis makes the product zero, which is the case where the array has no storage on
    // this process.
    count *= held;
  }
  // The local block is as large as the counts say.
  void *data = attr_ptr(a, KOV_SGRID_ADDR);
  EXPECT_EQ(data != nullptr, count > 0);
  // Writing the whole block lets a memory checker notice a block allocated too short. The factor 8
  // ties the helper to arrays of 8-byte elements, as does the KOV_TYPE_REAL8 check further down.
  if (data) std::memset(data, 0x3c, static_cast<size_t>(count) * 8);

  // A ScaLAPACK descriptor describes a matrix, so beyond two axes the record must be absent rather
  // than partly filled.
  if (rank > 2) {
    EXPECT_EQ(attr_ptr(a, KOV_SCALAPACK_DESC), nullptr);
    return;
  }
  auto *p = static_cast<int *>(attr_ptr(a, KOV_SCALAPACK_DESC));
  ASSERT_NE(p, nullptr);
  // Entry 1 of a descriptor is the BLACS context. It is read from the record itself, so comparing
  // the record cannot prove it right; the grid that BLACS reports for it is therefore checked on
  // its own.
  const int ctxt = p[1];
  int nprow, npcol, myrow, mycol;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  // A 1-d array is described as an n x 1 matrix on an e[0] x 1 grid, so the missing second axis
  // gets extent 1, block 1, start 0 and coordinate 0.
  const int e1 = rank == 2 ? e[1] : 1, c1 = rank == 2 ? c[1] : 0;
  EXPECT_EQ(std::vector<int>({nprow, npcol, myrow, mycol}), std::vector<int>({e[0], e1, c[0], c1}));
  const int n = rank == 2 ? ext[1] : 1, nb1 = rank == 2 ? nb[1] : 1,
            s1 = rank == 2 ? start[1] : 0;
  // descinit_ demands a leading dimension of at least 1 even where no row is held. numroc serves
  // local axes as well: on a grid axis of extent 1 every block falls to coordinate 0, and on a
  // wider one the callers pass a block equal to the extent, so it lands whole on the start
  // coordinate.
  const int lld = std::max(1, numroc(ext[0], nb[0], c[0], start[0], e[0]));
  EXPECT_EQ(std::vector<int>(p, p + 9),
            scalapack_desc(ext[0], n, nb[0], nb1, start[0], s1, ctxt, lld));
  // The conversion call must give the same nine entries as the attribute, and the same local
  // address, null included where this process holds nothing.
  if (rank == 2) {
    int out[9], type = 0;
    void *address = nullptr;
    ASSERT_EQ(KOV_to_ScaLAPACK_desc(a, out, &type, &address), 0);
    EXPECT_EQ(std::vector<int>(out, out + 9), std::vector<int>(p, p + 9));
    EXPECT_EQ(type, KOV_TYPE_REAL8);
    EXPECT_EQ(address, data);
  }
}

}  // namespace

TEST_F(Declare, CodesFollowTheOrderOfTheChecks) {
  struct Case {
    const char *what;
    int rank;
    std::vector<int> extents;
    int type;
    std::vector<int> blocks, starts, flags;
    int kind, code;
  };
  const int R8 = KOV_TYPE_REAL8;
  // The order shown is rank, type, extents, blocks, storage kind, flags. The cases named "before"
  // carry two faults and expect the code of the earlier check. "rank 32" passes a single extent,
  // so the rank has to be refused before the extents are read. In the "negative first" cases the
  // later entries would be invalid or out of range by themselves; they pass because a negative
  // first entry drops the whole list.
  const std::vector<Case> cases = {
      {"rank 0", 0, {5}, R8, {}, {}, {}, 0, KOV_ERR_ARG_RANK},
      {"rank 32", 32, {5}, R8, {}, {}, {}, 0, KOV_ERR_ARG_RANK},
      {"rank before type", 0, {5}, 7, {}, {}, {}, 0, KOV_ERR_ARG_RANK},
      {"type 7", 1, {5}, 7, {}, {}, {}, 0, KOV_ERR_ARG_DTYPE},
      {"type 0", 1, {5}, 0, {}, {}, {}, 0, KOV_ERR_ARG_DTYPE},
      {"type before extents", 1, {0}, 7, {}, {}, {}, 0, KOV_ERR_ARG_DTYPE},
      {"extent 0", 2, {5, 0}, R8, {}, {}, {}, 0, KOV_ERR_ARG_EXTENTS},
      {"extent -3", 1, {-3}, R8, {}, {}, {}, 0, KOV_ERR_ARG_EXTENTS},
      {"extents before blocks", 2, {5, 0}, R8, {0, 0}, {}, {}, 0, KOV_ERR_ARG_EXTENTS},
      {"block 0", 2, {5, 5}, R8, {2, 0}, {}, {}, 0, KOV_ERR_ARG_BLKSIZE},
      {"blocks before kind", 1, {5}, R8, {0}, {}, {}, 7, KOV_ERR_ARG_BLKSIZE},
      {"kind 5", 1, {5}, R8, {}, {}, {}, 5, KOV_ERR_ARG_ALLOCTYPE},
      {"kind 6", 1, {5}, R8, {}, {}, {}, 6, KOV_ERR_ARG_ALLOCTYPE},
      {"kind before flags", 1, {5}, R8, {}, {}, {2}, 5, KOV_ERR_ARG_ALLOCTYPE},
      {"flag 2", 2, {5, 5}, R8, {}, {}, {0, 2}, 0, KOV_ERR_ARG_DISTTYPE},
      {"flag -1 after a valid one", 2, {5, 5}, R8, {}, {}, {1, -1}, 0, KOV_ERR_ARG_DISTTYPE},
      {"negative first block: defaults", 2, {5, 5}, R8, {-1, 0}, {}, {}, 0, 0},
      {"negative first start: zeros", 2, {5, 5}, R8, {}, {-1, 99}, {}, 0, 0},
      {"negative first flag: defaults", 2, {5, 5}, R8, {}, {}, {-1, 7}, 0, 0},
      {"every type", 1, {5}, KOV_TYPE_CMPX16, {}, {}, {}, 1, 0},
  };
  kovtest::Capture err;  // the library reports nothing here; keep the log clean anyway
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // The handle starts as a non-null address, so a null afterwards shows that the failing call
    // cleared it and did not merely leave it alone.
    int sentinel;
    KOV_array_t a = &sentinel;
    const int code = KOV_declare_detailed(&a, nullptr, c.rank, ptr(c.extents),
                                          static_cast<KOV_data_type>(c.type), ptr(c.blocks),
                                          ptr(c.starts), ptr(c.flags), nullptr,
                                          static_cast<KOV_alloc_type>(c.kind));
    EXPECT_EQ(code, c.code);
    if (c.code) {
      EXPECT_EQ(a, nullptr);
    } else {
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
  // KOV_declare refuses kind 4 before it looks at anything else.
  int extent = 5, flag = 1;
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare(&a, 0, nullptr, static_cast<KOV_data_type>(7), &flag,
                        KOV_DONOT_ALLOCATE),
            KOV_ERR_ARG_ALLOCTYPE);
  // Everything but the storage kind is valid here, so the refusal comes from the kind alone, while
  // the call above shows it winning over a bad rank, type and extents pointer.
  EXPECT_EQ(KOV_declare(&a, 1, &extent, KOV_TYPE_REAL8, nullptr, KOV_DONOT_ALLOCATE),
            KOV_ERR_ARG_ALLOCTYPE);
  EXPECT_EQ(a, nullptr);
  // A grid argument that names no grid is 71, after the declaration's own
  // checks.
  ASSERT_EQ(KOV_declare(&a, 1, &extent, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  KOV_array_t b = nullptr;
  int bad_flag = 2;
  // The array handle a stands in the grid argument. With a bad flag as well, the flag's code comes
  // back; the next call repairs the flag, and then the grid is what fails.
  EXPECT_EQ(KOV_declare_detailed(&b, nullptr, 1, &extent, KOV_TYPE_REAL8, nullptr, nullptr,
                                 &bad_flag, a, KOV_USE_MALLOC),
            KOV_ERR_ARG_DISTTYPE);
  EXPECT_EQ(KOV_declare_detailed(&b, nullptr, 1, &extent, KOV_TYPE_REAL8, nullptr, nullptr,
                                 nullptr, a, KOV_USE_MALLOC),
            KOV_ERR_PGRID_NULL);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(KOV_free(&a), 0);
  // Every element type gets its size.
  const int types[][2] = {{KOV_TYPE_INT4, 4},  {KOV_TYPE_INT8, 8},  {KOV_TYPE_REAL4, 4},
                          {KOV_TYPE_REAL8, 8}, {KOV_TYPE_CMPX8, 8}, {KOV_TYPE_CMPX16, 16}};
  for (const auto &t : types) {
    ASSERT_EQ(KOV_declare(&a, 1, &extent, static_cast<KOV_data_type>(t[0]), nullptr,
                          KOV_USE_MALLOC),
              0);
    EXPECT_EQ(attr_int(a, KOV_ELEM_TYPE), t[0]);
    EXPECT_EQ(attr_int(a, KOV_ELEM_SIZE), t[1]);
    EXPECT_EQ(KOV_free(&a), 0);
  }
  err.text();
}

// A 100 x 37 array of doubles in several layouts: the local counts equal
// numroc_ and the ScaLAPACK-layout record equals what descinit_ makes.
TEST_F(Declare, TwoDimensionalLayoutsMatchScalapack) {
  const std::vector<int> ext = {100, 37};
  const std::vector<int> sq = free_shape(2, P());
  // The starts of the third layout are the last coordinates of each grid axis, so the block-cyclic
  // dealing wraps round from there. The fourth and fifth differ just in the grid, which decides
  // whether the block given for the local axis survives.
  const std::vector<Layout> layouts = {
      {"defaults", {}, {}, {}, false},
      {"both axes distributed", {0, 0}, {}, {}, false},
      {"given blocks and last starts", {0, 0}, {7, 5}, {sq[0] - 1, sq[1] - 1}, false},
      {"local axis on a grid axis of extent 1 keeps its block", {1, 0}, {7, 5}, {}, false},
      {"local axis on a split grid axis", {1, 0}, {7, 5}, {}, true},
      {"given grid, no flags: every axis distributed", {}, {}, {}, true},
  };
  for (Layout l : layouts) {
    KOV_pgrid_t grid = nullptr;
    if (l.own_grid) {
      std::vector<int> shape = sq;
      ASSERT_EQ(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape.data(), 0, nullptr), 0);
    }
    std::vector<int> e;
    // The free shape applies when both axes are distributed or the grid was made with it.
    // Otherwise the first axis is local and takes a grid axis of extent 1, which leaves all P()
    // processes to the second.
    if (l.own_grid || (!l.flags.empty() && l.flags[0] == 0 && l.flags[1] == 0))
      e = sq;
    else
      e = {1, P()};
    // Without flags the default depends on the grid: with none given the first axis is local and
    // the last distributed, with one given both are distributed.
    std::vector<int> local = l.flags.empty() ? std::vector<int>{l.own_grid ? 0 : 1, 0} : l.flags;
    std::vector<int> start = l.starts.empty() ? std::vector<int>{0, 0} : l.starts;
    std::vector<int> nb(2);
    // A local axis on a grid axis of extent 2 or more must stay in one piece, so its block becomes
    // the extent and a given 7 turns into 100. In the other cases a given block stands. Without
    // one, a distributed axis gets the rounded-up share: 37 over 4 processes gives blocks of 10,
    // held as 10, 10, 10 and 7.
    for (int i = 0; i < 2; ++i) {
      if (local[i] && e[i] >= 2)
        nb[i] = ext[i];
      else if (!l.blocks.empty())
        nb[i] = l.blocks[i];
      else
        nb[i] = local[i] ? ext[i] : ceil_div(ext[i], e[i]);
    }
    std::vector<int> extents = ext;
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 2, extents.data(), KOV_TYPE_REAL8, ptr(l.blocks),
                                   ptr(l.starts), ptr(l.flags), grid, KOV_USE_MALLOC),
              0)
        << l.what;
    expect_layout(a, ext, e, local, nb, start, l.what);
    EXPECT_EQ(attr_int(a, KOV_MAJOR), VRENK_MAJOR_COLUMN);
    EXPECT_EQ(attr_int(a, KOV_ALLOC_TYPE), KOV_USE_MALLOC);
    // One distributed axis is enough for distrib to be 1, even when the run has a single process.
    // The array with all axes local gets 0 in a later test.
    EXPECT_EQ(static_cast<VRENK_descriptor_p>(a)->distrib, 1);
    // The array holds a link on its grid, so it is released before the grid.
    EXPECT_EQ(KOV_free(&a), 0);
    if (grid) {
      EXPECT_EQ(KOV_free_process_grid(&grid), 0);
    }
  }
}

TEST_F(Declare, RankOneSplitsOverEveryProcess) {
  // Small extents cover processes without a share. On 4 processes n = 1 has block 1 and leaves
  // three of them empty, while n = 10 has block 3 and splits as 3, 3, 3 and 1.
  for (int n : {1, 3, 10, 37}) {
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    expect_layout(a, {n}, {P()}, {0}, {ceil_div(n, P())}, {0}, "n = " + std::to_string(n));
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

TEST_F(Declare, RankThreeKeepsTheFirstTwoAxesLocal) {
  std::vector<int> ext = {4, 5, 6};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 3, ext.data(), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  // The grid is 1 x 1 x P(), so the last axis alone is shared out. On 4 processes 6 has block 2,
  // giving 2, 2, 2 and 0: the last process has no storage although the first two axes are whole
  // there.
  expect_layout(a, ext, {1, 1, P()}, {1, 1, 0}, {4, 5, ceil_div(6, P())}, {0, 0, 0}, "4x5x6");
  EXPECT_EQ(KOV_free(&a), 0);
}

// Every axis local: the array lives whole on the process at the block-start
// coordinates, and the others hold nothing.
TEST_F(Declare, AllLocalArrayLivesOnTheBlockStartProcess) {
  struct Case {
    std::vector<int> ext, start;
    bool reversed_grid;
  };
  const std::vector<int> sq = free_shape(2, P()), cube = free_shape(3, P());
  const std::vector<Case> cases = {
      {{6, 4}, {0, 0}, false},
      {{6, 4}, {sq[0] - 1, sq[1] - 1}, false},
      {{6, 4}, {sq[0] - 1, 0}, false},
      {{2, 3, 4}, {cube[0] - 1, cube[1] - 1, cube[2] - 1}, false},
      {{5}, {P() - 1}, false},
      {{6, 4}, {0, 0}, true},
  };
  for (Case c : cases) {
    const int rank = static_cast<int>(c.ext.size());
    SCOPED_TRACE("rank " + std::to_string(rank) + (c.reversed_grid ? " reversed grid" : ""));
    std::vector<int> e = free_shape(rank, P());
    std::vector<int> table(product(e));
    // table maps a column-major grid position to a rank. Reversed on 4 processes it reads 3, 2, 1,
    // 0, so start {0, 0} names rank 3 and a library that mistook positions for ranks would choose
    // rank 0.
    for (int i = 0; i < product(e); ++i) table[i] = c.reversed_grid ? P() - 1 - i : i;
    KOV_pgrid_t grid = nullptr;
    if (c.reversed_grid) {
      ASSERT_EQ(KOV_set_process_grid(&grid, rank, VRENK_MAJOR_COLUMN, e.data(), P(), table.data()),
                0);
    }
    std::vector<int> flags(rank, 1);
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare_detailed(&a, nullptr, rank, c.ext.data(), KOV_TYPE_REAL8, nullptr,
                                   c.start.data(), flags.data(), grid, KOV_USE_MALLOC),
              0);
    auto *d = static_cast<VRENK_descriptor_p>(a);
    // The start coordinates give a position and the table turns it into the rank that owns the
    // array.
    const int home = table[position_of(c.start, e, true)];
    EXPECT_EQ(d->distrib, 0);
    EXPECT_EQ(d->home, home);
    // The search runs the table backwards, from rank to position. A process not found in it gets
    // coordinates of -1, which match no start, so it is expected to hold nothing.
    int mypos = -1;
    for (int i = 0; i < product(e); ++i)
      if (table[i] == me()) mypos = i;
    std::vector<int> mine = mypos >= 0 ? coords_of(mypos, e, true) : std::vector<int>(rank, -1);
    for (int i = 0; i < rank; ++i) {
      EXPECT_EQ(attr_int(a, KOV_BLOCK_SIZE, i), c.ext[i]);
      EXPECT_EQ(attr_int(a, KOV_SGRID_SIZE, i), mine[i] == c.start[i] ? c.ext[i] : 0) << i;
    }
    void *data = attr_ptr(a, KOV_SGRID_ADDR);
    EXPECT_EQ(data != nullptr, me() == home);
    if (data) std::memset(data, 0, static_cast<size_t>(product(c.ext)) * 8);
    EXPECT_EQ(KOV_free(&a), 0);
    if (grid) {
      EXPECT_EQ(KOV_free_process_grid(&grid), 0);
    }
  }
}

TEST_F(Declare, AlignedStorageStartsOn64Bytes) {
  struct Case {
    std::vector<int> ext, flags;
  };
  // {3} leaves some processes empty when there are more than three, and {1, 1} leaves all but one
  // empty.
  const std::vector<Case> cases = {{{3}, {}}, {{100, 37}, {}}, {{100, 37}, {0, 0}},
                                   {{5, 5}, {1, 1}}, {{3, 5, 7}, {}}};
  for (Case c : cases) {
    const int rank = static_cast<int>(c.ext.size());
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare(&a, rank, c.ext.data(), KOV_TYPE_REAL4, ptr(c.flags),
                          KOV_USE_MEMALIGN64),
              0);
    EXPECT_EQ(attr_int(a, KOV_ALLOC_TYPE), KOV_USE_MEMALIGN64);
    size_t count = 1;
    for (int i = 0; i < rank; ++i) count *= attr_int(a, KOV_SGRID_SIZE, i);
    void *data = attr_ptr(a, KOV_SGRID_ADDR);
    EXPECT_EQ(data != nullptr, count > 0) << "rank " << rank;
    // Processes without storage pass too, because a null address gives remainder 0.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    if (data) std::memset(data, 1, count * 4);
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

// 2^59 doubles on one process cannot be had: every process answers 91, no
// handle is left, the grid loses the link it took, and the next collective
// call goes through.
TEST_F(Declare, FailedAlignedAllocationFailsEverywhere) {
  // Each extent fits an int, and the product in bytes is 2^59 * 8 = 2^62, which still fits a
  // 64-bit size. The request therefore reaches the allocator as a true size instead of wrapping to
  // a small one that might succeed.
  std::vector<int> small = {2, 2}, huge = {1 << 30, 1 << 29}, flags = {1, 1};
  // This small array has the same flags and so the same default grid as the huge ones. It keeps
  // that grid alive, so that its link count can be compared after each failure.
  KOV_array_t keep = nullptr;
  ASSERT_EQ(KOV_declare(&keep, 2, small.data(), KOV_TYPE_REAL8, flags.data(), KOV_USE_MALLOC), 0);
  KOV_pgrid_t grid = attr_ptr(keep, KOV_PGRID_DESC);
  const int held = links(grid);
  const std::vector<int> sq = free_shape(2, P());
  // Just one process attempts the allocation, first the one at the first grid position and then
  // the one at the last. The others have nothing to allocate, so they can return the error only if
  // they are told of it.
  for (std::vector<int> start : {std::vector<int>{0, 0}, std::vector<int>{sq[0] - 1, sq[1] - 1}}) {
    int sentinel;
    KOV_array_t a = &sentinel;
    EXPECT_EQ(KOV_declare_detailed(&a, nullptr, 2, huge.data(), KOV_TYPE_REAL8, nullptr,
                                   start.data(), flags.data(), nullptr, KOV_USE_MEMALIGN64),
              KOV_ERR_MEMALLOC);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(links(grid), held);
  }
  EXPECT_EQ(KOV_free(&keep), 0);
  KOV_array_t a = nullptr;
  // The default layout spreads the second axis over the processes, so they all have to take part.
  // Had one of them left the failed call early, the collective calls would no longer pair up here.
  ASSERT_EQ(KOV_declare(&a, 2, small.data(), KOV_TYPE_REAL8, nullptr, KOV_USE_MEMALIGN64), 0);
  EXPECT_EQ(KOV_free(&a), 0);
}

TEST_F(Declare, DoNotAllocateKeepsTheCallersAddress) {
  // 64 doubles hold the whole 8 x 8 array, so the buffer is large enough for any share of it.
  std::vector<double> buffer(64, 2.5);
  std::vector<int> ext = {8, 8};
  for (int kind : {KOV_DONOT_ALLOCATE, KOV_USE_MALLOC}) {
    for (std::vector<int> flags : {std::vector<int>{0, 0}, std::vector<int>{1, 1}}) {
      KOV_array_t a = nullptr;
      ASSERT_EQ(KOV_declare_detailed(&a, buffer.data(), 2, ext.data(), KOV_TYPE_REAL8, nullptr,
                                     nullptr, flags.data(), nullptr,
                                     static_cast<KOV_alloc_type>(kind)),
                0);
      EXPECT_EQ(attr_int(a, KOV_ALLOC_TYPE), kind);
      void *data = attr_ptr(a, KOV_SGRID_ADDR);
      // With both axes local most processes hold nothing, yet they keep the caller's address.
      // Under KOV_USE_MALLOC the address passed in is ignored: a holder gets fresh storage and the
      // rest get null, and both differ from the buffer.
      if (kind == KOV_DONOT_ALLOCATE)
        EXPECT_EQ(data, buffer.data());  // on every process, holder or not
      else
        EXPECT_NE(data, buffer.data());
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
  // Neither declaring nor freeing may write to the caller's buffer or release it.
  EXPECT_EQ(buffer, std::vector<double>(64, 2.5));
}

TEST_F(Declare, FreeRefusesWhatIsNotADenseArray) {
  kovtest::Capture err;
  EXPECT_EQ(KOV_free(nullptr), KOV_ERR_ARG_NULL);
  KOV_array_t none = nullptr;
  EXPECT_EQ(KOV_free(&none), KOV_ERR_ARG_NULL);

  std::vector<int> shape = {P(), 1};
  KOV_pgrid_t grid = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, shape.data(), 0, nullptr), 0);
  // KOV_free clears the handle variable it succeeds on, so the call gets a copy. The grid is still
  // needed below, and the unchanged copy shows that a refusal leaves the handle as it was.
  KOV_pgrid_t grid_copy = grid;
  EXPECT_EQ(KOV_free(&grid_copy), KOV_ERR_ARG_ARRAY);
  EXPECT_EQ(grid_copy, grid);

  // A record with the sparse magic number is a handle the library knows but KOV_free does not
  // take, so the code is the wrong-kind one and not the null one. It lives on the stack and must
  // never be freed.
  Sparse_desc_t sparse{};
  kovtest::Registered live(&sparse);
  sparse.magic_number = VRENK_MAGIC_SPARSE;
  sparse.stype = KOV_SPARSE_COO;
  KOV_array_t s = &sparse;
  EXPECT_EQ(KOV_free(&s), KOV_ERR_ARG_ARRAY);
  err.text();

  // An array holds one link on its grid and gives it back when freed.
  ASSERT_EQ(links(grid), 1);
  std::vector<int> ext = {9, 4};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 2, ext.data(), KOV_TYPE_REAL8, nullptr, nullptr,
                                 nullptr, grid, KOV_USE_MALLOC),
            0);
  EXPECT_EQ(links(grid), 2);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(links(grid), 1);
  EXPECT_EQ(KOV_free_process_grid(&grid), 0);
}

// Not a fixture test: the count starts before the library does.
TEST(DeclareRun, KOV_exitFreesEveryCommunicatorTheLibraryMade) {
  // The second round starts the library again after KOV_exit and must balance in the same way, so
  // nothing may carry over from the first.
  for (int round = 0; round < 2; ++round) {
    // live is the number of communicators open before KOV_init, for instance those of the test
    // program itself, and it need not be zero.
    const long live = comms_made - comms_freed, before = comms_made;
    ASSERT_EQ(KOV_init(), 0);
    std::vector<KOV_array_t> arrays;
    // The ASSERT leaves just the lambda, so a failed declaration adds no handle to the list and
    // the clean-up below still runs.
    auto declare = [&](std::vector<int> ext, std::vector<int> flags, KOV_pgrid_t grid) {
      KOV_array_t a = nullptr;
      ASSERT_EQ(KOV_declare_detailed(&a, nullptr, static_cast<int>(ext.size()), ext.data(),
                                     KOV_TYPE_REAL8, nullptr, nullptr, ptr(flags), grid,
                                     KOV_USE_MALLOC),
                0);
      arrays.push_back(a);
    };
    // These five use differently shaped default grids: a line, 1 x P, the free 2-d shape, 1 x 1 x
    // P, and the grid for an array with all axes local.
    declare({10}, {}, nullptr);
    declare({100, 37}, {}, nullptr);
    declare({100, 37}, {0, 0}, nullptr);
    declare({3, 4, 5}, {}, nullptr);
    declare({3, 4}, {1, 1}, nullptr);
    std::vector<int> shape = free_shape(2, P()), reversed(P()), one = {1, 1};
    for (int i = 0; i < P(); ++i) reversed[i] = P() - 1 - i;
    KOV_pgrid_t permuted = nullptr, single = nullptr;
    // A table out of rank order and, below, a 1 x 1 grid that leaves the other processes outside:
    // both need process groups other than the plain world order.
    ASSERT_EQ(KOV_set_process_grid(&permuted, 2, VRENK_MAJOR_ROW, shape.data(), P(),
                                   reversed.data()),
              0);
    ASSERT_EQ(KOV_set_process_grid(&single, 2, VRENK_MAJOR_COLUMN, one.data(), 0, nullptr), 0);
    declare({7, 7}, {}, permuted);
    declare({7, 7}, {}, single);
    for (KOV_array_t &a : arrays) EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free_process_grid(&permuted), 0);
    EXPECT_EQ(KOV_free_process_grid(&single), 0);
    ASSERT_EQ(KOV_exit(), 0);
    // Without this the balance check would also pass if the wrappers were never reached.
    EXPECT_GT(comms_made, before);
    // before - live is the freed count at the start of the round, so the message shows this
    // round's numbers. With 12 made and 10 freed at the start, live is 2 and before - live is 10.
    EXPECT_EQ(comms_made - comms_freed, live) << "made " << comms_made - before << ", freed "
                                              << comms_freed - (before - live);
  }
}
