// Process grids: sharing and links, refusals before any communicator is
// made, default shapes, coordinates, communicators and BLACS contexts
// against MPI's own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arrays_support.h"
#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_blacs.h"

using namespace arrays;

namespace {

using Grid = Session;

int P() { return world_size(); }
int me() { return world_rank(); }

std::vector<int> reversed(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = n - 1 - i;
  return v;
}

long comms_made() {
  return kovtest::mpi_counts.comm_dup + kovtest::mpi_counts.comm_split +
         kovtest::mpi_counts.comm_create;
}

// Checks a grid of the given extents and majorness whose linear position g
// holds world rank table[g]: coordinates, communicators and, for rank 1 and
// 2, the BLACS context.
void expect_grid(KOV_pgrid_t handle, const std::vector<int> &e, bool column,
                 const std::vector<int> &table, const std::string &what) {
  SCOPED_TRACE(what);
  auto *g = static_cast<VRENK_procgrid_desc_p>(handle);
  const int rank = static_cast<int>(e.size());
  ASSERT_EQ(attr_int(g, KOV_RANK), rank);
  EXPECT_EQ(attr_int(g, KOV_MAJOR), column ? VRENK_MAJOR_COLUMN : VRENK_MAJOR_ROW);
  const int N = product(e);
  int mypos = -1;
  for (int i = 0; i < N; ++i)
    if (table[i] == me()) mypos = i;
  const std::vector<int> c = mypos >= 0 ? coords_of(mypos, e, column) : std::vector<int>(rank, -1);
  for (int i = 0; i < rank; ++i) {
    EXPECT_EQ(attr_int(g, KOV_EXTENT, i), e[i]) << "axis " << i;
    EXPECT_EQ(attr_int(g, KOV_COORD, i), c[i]) << "axis " << i;
  }
  MPI_Comm all = VRENK_procgrid_all_comm(g);
  if (mypos < 0) {
    EXPECT_EQ(all, MPI_COMM_NULL);
    for (int k = 0; k < rank; ++k) EXPECT_EQ(VRENK_procgrid_axis_comm(g, k), MPI_COMM_NULL);
    if (rank == 1 || rank == 2) {
      EXPECT_EQ(VRENK_procgrid_icontxt(g), -1);
    }
    return;
  }
  ASSERT_NE(all, MPI_COMM_NULL);
  int size = 0, r = -1;
  MPI_Comm_size(all, &size);
  MPI_Comm_rank(all, &r);
  EXPECT_EQ(size, N);
  EXPECT_EQ(r, mypos);
  // Position g of the all-process communicator is world rank table[g].
  MPI_Group ag, wg;
  MPI_Comm_group(all, &ag);
  MPI_Comm_group(MPI_COMM_WORLD, &wg);
  std::vector<int> positions(N), ranks(N);
  for (int i = 0; i < N; ++i) positions[i] = i;
  MPI_Group_translate_ranks(ag, N, positions.data(), wg, ranks.data());
  EXPECT_EQ(ranks, std::vector<int>(table.begin(), table.begin() + N));
  MPI_Group_free(&ag);
  MPI_Group_free(&wg);
  // Axis k: the processes sharing this process's coordinate along k.
  for (int k = 0; k < rank; ++k) {
    MPI_Comm axis = VRENK_procgrid_axis_comm(g, k);
    ASSERT_NE(axis, MPI_COMM_NULL);
    int n = 0, coordinate = -1;
    MPI_Comm_size(axis, &n);
    EXPECT_EQ(n, N / e[k]) << "axis " << k;
    std::vector<int> theirs(n);
    MPI_Allgather(&c[k], 1, MPI_INT, theirs.data(), 1, MPI_INT, axis);
    for (int v : theirs) coordinate = coordinate < 0 || coordinate == v ? v : -2;
    EXPECT_EQ(coordinate, c[k]) << "axis " << k;
  }
  if (rank == 1 || rank == 2) {
    int nprow, npcol, myrow, mycol;
    Cblacs_gridinfo(VRENK_procgrid_icontxt(g), &nprow, &npcol, &myrow, &mycol);
    std::vector<int> want;
    if (rank == 2)
      want = {e[0], e[1], c[0], c[1]};
    else
      want = column ? std::vector<int>{e[0], 1, c[0], 0} : std::vector<int>{1, e[0], 0, c[0]};
    EXPECT_EQ(std::vector<int>({nprow, npcol, myrow, mycol}), want);
  }
}

struct Request {
  const char *what;
  int rank, major;
  std::vector<int> extents, list;  // an empty list: none
};

std::vector<Request> requests() {
  const std::vector<int> sq = free_shape(2, P());
  return {
      {"rank 2 column", 2, VRENK_MAJOR_COLUMN, {P(), 1}, {}},
      {"rank 2 row, square", 2, VRENK_MAJOR_ROW, {sq[1], sq[0]}, {}},
      {"rank 2 row, reversed list", 2, VRENK_MAJOR_ROW, sq, reversed(P())},
      {"rank 1", 1, VRENK_MAJOR_COLUMN, {P()}, {}},
      {"rank 1 row, reversed list", 1, VRENK_MAJOR_ROW, {P()}, reversed(P())},
      {"rank 3", 3, VRENK_MAJOR_COLUMN, free_shape(3, P()), {}},
      {"rank 2 on the last process", 2, VRENK_MAJOR_COLUMN, {1, 1}, {P() - 1}},
  };
}

KOV_pgrid_t make(Request r) {
  KOV_pgrid_t g = nullptr;
  EXPECT_EQ(KOV_set_process_grid(&g, r.rank, r.major, r.extents.data(),
                                 static_cast<int>(r.list.size()), ptr(r.list)),
            0)
      << r.what;
  return g;
}

std::vector<int> table_of(const Request &r) {
  if (!r.list.empty()) return r.list;
  std::vector<int> t(product(r.extents));
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<int>(i);
  return t;
}

}  // namespace

TEST_F(Grid, EqualRequestsShareOneGridAndCountLinks) {
  for (const Request &r : requests()) {
    SCOPED_TRACE(r.what);
    const int grids = VRENK_procgrid_count();
    KOV_pgrid_t first = make(r);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VRENK_procgrid_count(), grids + 1);
    EXPECT_EQ(links(first), 1);
    expect_grid(first, r.extents, r.major == VRENK_MAJOR_COLUMN, table_of(r), r.what);
    KOV_pgrid_t second = make(r);
    EXPECT_EQ(second, first);
    EXPECT_EQ(links(first), 2);
    EXPECT_EQ(VRENK_procgrid_count(), grids + 1);
    EXPECT_EQ(KOV_free_process_grid(&second), 0);
    EXPECT_EQ(links(first), 1);
    EXPECT_EQ(second, first);  // not cleared
    EXPECT_EQ(KOV_free_process_grid(&first), 0);
    EXPECT_EQ(links(first), 0);
    // With no link left the grid is still registered and reused.
    KOV_pgrid_t again = make(r);
    EXPECT_EQ(again, first);
    EXPECT_EQ(links(first), 1);
    EXPECT_EQ(KOV_free_process_grid(&again), 0);
    // A fresh run for the next request, which may equal this one.
    ASSERT_EQ(KOV_exit(), 0);
    ASSERT_EQ(KOV_init(), 0);
  }
}

// Grids whose last link went stay for equal requests, 32 at most: the
// 33rd parked releases the one parked longest, and an equal request makes
// that one afresh while the others are taken again without a communicator.
TEST_F(Grid, ParkedGridsAreBoundedAndTheLongestParkedGoesFirst) {
  ASSERT_EQ(KOV_exit(), 0);
  ASSERT_EQ(KOV_init(), 0);
  const int base = VRENK_procgrid_count();
  // Distinct requests: every rank 1 to 31 and both majornesses, extents 1.
  auto request = [](int i) {
    const int rank = 1 + i % 31;
    return Request{"distinct", rank, i < 31 ? VRENK_MAJOR_COLUMN : VRENK_MAJOR_ROW,
                   std::vector<int>(rank, 1), {}};
  };
  const int kept = 32, made = kept + 2;
  std::vector<KOV_pgrid_t> grids(made);
  for (int i = 0; i < made; ++i) {
    grids[i] = make(request(i));
    KOV_pgrid_t g = grids[i];
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
    EXPECT_EQ(VRENK_procgrid_count(), base + std::min(i + 1, kept)) << "grid " << i;
  }
  long before = comms_made();
  for (int i = made - kept; i < made; ++i) {
    KOV_pgrid_t g = make(request(i));
    EXPECT_EQ(g, grids[i]) << "grid " << i;
    EXPECT_EQ(links(g), 1);
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
  EXPECT_EQ(comms_made(), before);
  before = comms_made();
  KOV_pgrid_t first = make(request(0));
  EXPECT_GT(comms_made(), before);
  expect_grid(first, request(0).extents, true, {0}, "made afresh");
  EXPECT_EQ(VRENK_procgrid_count(), base + kept + 1);
  EXPECT_EQ(KOV_free_process_grid(&first), 0);
  EXPECT_EQ(VRENK_procgrid_count(), base + kept);
}

// The creator's only link, freed twice: 0, then 71 with the count below 0.
TEST_F(Grid, FreeingPastTheLastLinkIs71) {
  std::vector<int> shape = {P()};
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 1, VRENK_MAJOR_COLUMN, shape.data(), 0, nullptr), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  EXPECT_EQ(links(g), 0);
  ASSERT_EQ(KOV_set_safety(2), 0);  // reports are printed from level 2 on
  kovtest::Capture err;
  EXPECT_EQ(KOV_free_process_grid(&g), KOV_ERR_PGRID_NULL);
  EXPECT_EQ(links(g), -1);
  EXPECT_NE(err.text(), "");
  EXPECT_EQ(VRENK_procgrid_count(), 1);  // still registered

  // Anything but a grid is refused without touching it.
  kovtest::Capture err2;
  EXPECT_EQ(KOV_free_process_grid(nullptr), KOV_ERR_ARG_NULL);
  KOV_pgrid_t none = nullptr;
  EXPECT_EQ(KOV_free_process_grid(&none), KOV_ERR_PGRID_NULL);
  int n = 4;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  KOV_pgrid_t of_a = attr_ptr(a, KOV_PGRID_DESC);
  const int held = links(of_a);
  EXPECT_EQ(KOV_free_process_grid(&a), KOV_ERR_PGRID_NULL);
  EXPECT_EQ(links(of_a), held);
  EXPECT_EQ(KOV_free(&a), 0);
  err2.text();
  ASSERT_EQ(KOV_set_safety(0), 0);
}

TEST_F(Grid, DifferentRequestsMakeDifferentGrids) {
  const std::vector<int> sq = free_shape(2, P());
  std::vector<int> identity(P());
  for (int i = 0; i < P(); ++i) identity[i] = i;
  KOV_pgrid_t plain = make({"no list", 2, VRENK_MAJOR_COLUMN, sq, {}});
  // An identity list names the same grid as no list.
  EXPECT_EQ(make({"identity list", 2, VRENK_MAJOR_COLUMN, sq, identity}), plain);
  const std::vector<Request> others = {
      {"other majorness", 2, VRENK_MAJOR_ROW, sq, {}},
      {"other extents", 2, VRENK_MAJOR_COLUMN, {1, P()}, {}},
      {"other rank", 3, VRENK_MAJOR_COLUMN, {sq[0], sq[1], 1}, {}},
      {"fewer processes", 2, VRENK_MAJOR_COLUMN, {1, 1}, {}},
  };
  std::vector<KOV_pgrid_t> seen = {plain};
  for (const Request &r : others) {
    if (r.rank == 2 && r.major == VRENK_MAJOR_COLUMN && r.extents == sq) continue;  // one process
    KOV_pgrid_t g = make(r);
    for (KOV_pgrid_t s : seen) EXPECT_NE(g, s) << r.what;
    seen.push_back(g);
  }
  if (P() > 1) {
    // A permuted list is another grid, and a request without a list never
    // matches it, in either order of making.
    KOV_pgrid_t perm = make({"reversed", 2, VRENK_MAJOR_COLUMN, sq, reversed(P())});
    for (KOV_pgrid_t s : seen) EXPECT_NE(perm, s);
    expect_grid(perm, sq, true, reversed(P()), "reversed");
    EXPECT_EQ(make({"no list again", 2, VRENK_MAJOR_COLUMN, sq, {}}), plain);
    std::vector<int> row = {sq[1], sq[0]};
    KOV_pgrid_t perm_row = make({"reversed row", 2, VRENK_MAJOR_ROW, row, reversed(P())});
    KOV_pgrid_t plain_row = make({"row, no list", 2, VRENK_MAJOR_ROW, row, {}});
    EXPECT_NE(perm_row, plain_row);
    expect_grid(plain_row, row, false, identity, "row, no list");
  }
}

// Refusals come before any communicator is made, on every process alike,
// and leave nothing waiting: the next collective call goes through.
TEST_F(Grid, RefusedRequestsMakeNothing) {
  struct Case {
    const char *what;
    int rank, major;
    std::vector<int> extents;
    int count;
    std::vector<int> list;
    bool null_list;
    int code, argument;  // the argument the report names, 0: none
  };
  const int p = P();
  const int C = VRENK_MAJOR_COLUMN;
  std::vector<Case> cases = {
      {"rank -1", -1, C, {1}, 0, {}, true, KOV_ERR_ARG_RANK, 0},
      {"rank 32", 32, C, {1}, 0, {}, true, KOV_ERR_ARG_RANK, 0},
      {"majorness 0", 1, 0, {1}, 0, {}, true, KOV_ERR_ARG_MAJOR, 0},
      {"majorness 3", 1, 3, {1}, 0, {}, true, KOV_ERR_ARG_MAJOR, 0},
      {"no extents", 2, C, {}, 0, {}, true, KOV_ERR_PGRID_EXTENTS, 0},
      {"extent 0", 2, C, {0, 1}, 0, {}, true, KOV_ERR_PGRID_EXTENTS, 0},
      {"negative extents", 2, C, {-2, -3}, 0, {}, true, KOV_ERR_PGRID_EXTENTS, 0},
      {"count without a list", 1, C, {1}, 1, {}, true, KOV_ERR_ARG_NULL, 5},
      {"2 x 3, count 5", 2, C, {2, 3}, 5, {0, 0, 0, 0, 0}, false, KOV_ERR_ARRTOOSMALL, 5},
      {"more positions than processes", 2, C, {p + 1, 1}, 0, {}, true, KOV_ERR_PGRID_EXTENTS, 4},
      {"2^40 positions", 4, C, {1024, 1024, 1024, 1024}, 0, {}, true, KOV_ERR_PGRID_EXTENTS, 4},
      {"rank 31 of extent 8", 31, C, std::vector<int>(31, 8), 0, {}, true, KOV_ERR_PGRID_EXTENTS,
       4},
      {"more positions than processes, with a list", 1, VRENK_MAJOR_ROW, {p + 1}, p + 1,
       std::vector<int>(p + 1, 0), false, KOV_ERR_PGRID_EXTENTS, 4},
      {"entry equal to the process count", 1, C, {1}, 1, {p}, false, KOV_ERR_PGRID_NOPROCS, 6},
      {"negative entry", 1, C, {1}, 1, {-1}, false, KOV_ERR_PGRID_NOPROCS, 6},
  };
  if (p > 1)
    cases.push_back({"repeated entry", 1, C, {2}, 2, {p - 1, p - 1}, false,
                     KOV_ERR_PGRID_NOPROCS, 6});
  ASSERT_EQ(KOV_set_safety(2), 0);  // reports are printed from level 2 on
  const int grids = VRENK_procgrid_count();
  const long comms = comms_made();
  for (Case c : cases) {
    kovtest::Capture err;
    int sentinel;
    KOV_pgrid_t g = &sentinel;
    EXPECT_EQ(KOV_set_process_grid(&g, c.rank, c.major, ptr(c.extents), c.count,
                                   c.null_list ? nullptr : c.list.data()),
              c.code)
        << c.what;
    const std::string text = err.text();
    EXPECT_NE(text.find("KOV error: KOV_set_process_grid"), std::string::npos) << c.what << text;
    if (c.argument) {
      EXPECT_NE(text.find("for arguments " + std::to_string(c.argument) + "\n"),
                std::string::npos)
          << c.what << text;
    }
  }
  EXPECT_EQ(VRENK_procgrid_count(), grids);
  EXPECT_EQ(comms_made(), comms);
  {
    kovtest::Capture err;
    std::vector<int> one = {1};
    EXPECT_EQ(KOV_set_process_grid(nullptr, 1, C, one.data(), 0, nullptr), KOV_ERR_ARG_NULL);
    err.text();
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  MPI_Barrier(MPI_COMM_WORLD);

  // Accepted: a count below 1 ignores the list, whatever it holds; entries
  // past the grid's positions are not read.
  std::vector<int> shape = {p, 1}, junk = {-5, -5};
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape.data(), 0, junk.data()), 0);
  expect_grid(g, shape, true, table_of({"", 2, 0, shape, {}}), "count 0");
  KOV_pgrid_t g2 = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g2, 2, VRENK_MAJOR_COLUMN, shape.data(), -3, nullptr), 0);
  EXPECT_EQ(g2, g);
  std::vector<int> one = {1, 1}, last = {p - 1, -5};
  ASSERT_EQ(KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, one.data(), 2, last.data()), 0);
  expect_grid(g, one, true, {p - 1}, "last process only");
  // A rank-0 grid holds process 0.
  ASSERT_EQ(KOV_set_process_grid(&g, 0, VRENK_MAJOR_COLUMN, one.data(), 0, nullptr), 0);
  EXPECT_EQ(attr_int(g, KOV_RANK), 0);
  EXPECT_EQ(VRENK_procgrid_all_comm(static_cast<VRENK_procgrid_desc_p>(g)) != MPI_COMM_NULL,
            me() == 0);
}

// Grids made for arrays declared without one.
TEST_F(Grid, DefaultShapesOfDeclarations) {
  struct Case {
    std::vector<int> extents, flags, grid;
  };
  const int p = P();
  const std::vector<Case> cases = {
      {{12, 12}, {1, 1}, free_shape(2, p)},
      {{6, 6, 6}, {1, 1, 1}, free_shape(3, p)},
      {{12}, {1}, {p}},
      {{12, 12}, {}, {1, p}},
      {{6, 6, 6}, {}, {1, 1, p}},
      // Axis 1 local, axes 0 and 2 share the processes by cyclic growth.
      {{6, 6, 6}, {0, 1, 0}, p == 7 ? std::vector<int>{3, 1, 2}
                             : p == 4 ? std::vector<int>{2, 1, 2}
                                      : std::vector<int>{p, 1, 1}},
  };
  for (Case c : cases) {
    if (c.grid.empty()) continue;
    const int rank = static_cast<int>(c.extents.size());
    const std::string what = "rank " + std::to_string(rank) + (c.flags.empty() ? "" : " flags");
    KOV_array_t a = nullptr;
    ASSERT_EQ(KOV_declare(&a, rank, c.extents.data(), KOV_TYPE_REAL8, ptr(c.flags),
                          KOV_USE_MALLOC),
              0);
    KOV_pgrid_t g = attr_ptr(a, KOV_PGRID_DESC);
    std::vector<int> table(product(c.grid));
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int>(i);
    expect_grid(g, c.grid, true, table, what);
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

// On 7 processes: a rank-2 default grid is 7 x 1 and a rank-3 one 3 x 2 x 1,
// which leaves the seventh process out; a rank-2 grid that leaves it out
// gives it BLACS context -1.
TEST_F(Grid, SevenProcesses) {
  if (P() != 7) GTEST_SKIP() << "needs 7 processes";
  EXPECT_EQ(free_shape(2, 7), std::vector<int>({7, 1}));
  EXPECT_EQ(free_shape(3, 7), std::vector<int>({3, 2, 1}));
  std::vector<int> cube = {6, 6, 6}, flags = {1, 1, 1};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 3, cube.data(), KOV_TYPE_REAL8, flags.data(), KOV_USE_MALLOC), 0);
  KOV_pgrid_t g = attr_ptr(a, KOV_PGRID_DESC);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(attr_int(g, KOV_COORD, i), me() == 6 ? -1 : coords_of(me(), {3, 2, 1}, true)[i]);
  EXPECT_EQ(VRENK_procgrid_all_comm(static_cast<VRENK_procgrid_desc_p>(g)) == MPI_COMM_NULL,
            me() == 6);
  EXPECT_EQ(KOV_free(&a), 0);
  std::vector<int> shape = {3, 2};
  KOV_pgrid_t six = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&six, 2, VRENK_MAJOR_COLUMN, shape.data(), 0, nullptr), 0);
  expect_grid(six, shape, true, {0, 1, 2, 3, 4, 5}, "3 x 2 of 7");
  ASSERT_EQ(KOV_set_process_grid(&six, 2, VRENK_MAJOR_ROW, shape.data(), 6,
                                 std::vector<int>{6, 5, 4, 3, 2, 1}.data()),
            0);
  expect_grid(six, shape, false, {6, 5, 4, 3, 2, 1}, "3 x 2 row-major without process 0");
}
