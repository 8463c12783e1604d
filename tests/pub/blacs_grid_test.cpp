// The grid layer's process query, settings, contexts, grid queries,
// barriers, system handles, timers and message ids, in both the C and the
// Fortran forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"

using kovtest::Capture;
using kovtest::mpi_counts;

namespace {

// Contexts are shared between identical requests until the library first
// shuts down; these tests want every grid built afresh, so the program runs
// after one start and stop of the library.
class FreshGrids : public testing::Environment {
 public:
  // Runs once before the first test. The stop needs a running library, hence the start before it,
  // and the second start leaves the library up for the tests.
  void SetUp() override {
    KOV_init();
    KOV_exit();
    KOV_init();
  }
};
// The initialiser registers the environment during static initialisation, before the tests are
// run. googletest takes ownership of the object, so nothing here may delete it.
const testing::Environment *const fresh_grids =
    testing::AddGlobalTestEnvironment(new FreshGrids);

int me() { return kovtest::world_rank(); }
int np() { return kovtest::world_size(); }

// Selects the calling form. The helpers below take it so that one test body can drive both
// interfaces with the same expectations.
enum class Api { C, Fortran };
const char *name(Api api) { return api == Api::C ? "C" : "Fortran"; }

// The system context of the library BLACS communicator.
int system_context(Api api) {
  // The context passed in the Fortran call is a placeholder: request 0 is answered whatever the
  // context, as LayerWideRequestsIgnoreTheContext checks with -3.
  int sys = -1, ctxt = 0, what = 0;
  if (api == Api::C)
    Cblacs_get(0, 0, &sys);
  else
    blacs_get_(&ctxt, &what, &sys);
  return sys;
}

int gridinit(Api api, int sys, const char *order, int nprow, int npcol) {
  // The argument is both input and output: it goes in as the system context and comes back as the
  // grid's context, or -1 on a process outside the grid. Working on a copy leaves the caller's
  // system context usable for the next grid. The Fortran form also takes the length of the order
  // string as a trailing argument by value.
  int ctxt = sys;
  if (api == Api::C)
    Cblacs_gridinit(&ctxt, order, nprow, npcol);
  else
    blacs_gridinit_(&ctxt, order, &nprow, &npcol, std::strlen(order));
  return ctxt;
}

// The map is column-major with ldumap entries from one column to the next, so it needs at least
// ldumap * (npcol - 1) + nprow entries. Its values are ranks in the communicator that sys names.
int gridmap(Api api, int sys, std::vector<int> &map, int ldumap, int nprow, int npcol) {
  int ctxt = sys;
  if (api == Api::C)
    Cblacs_gridmap(&ctxt, map.data(), ldumap, nprow, npcol);
  else
    blacs_gridmap_(&ctxt, map.data(), &ldumap, &nprow, &npcol);
  return ctxt;
}

std::vector<int> gridinfo(Api api, int ctxt) {
  // The -7 filler is neither a valid coordinate nor the -1 reported for a missing grid, so an
  // output left unwritten shows up in a comparison.
  std::vector<int> v(4, -7);
  if (api == Api::C)
    Cblacs_gridinfo(ctxt, &v[0], &v[1], &v[2], &v[3]);
  else
    blacs_gridinfo_(&ctxt, &v[0], &v[1], &v[2], &v[3]);
  return v;
}

int pnum(Api api, int ctxt, int prow, int pcol) {
  return api == Api::C ? Cblacs_pnum(ctxt, prow, pcol) : blacs_pnum_(&ctxt, &prow, &pcol);
}

std::pair<int, int> pcoord(Api api, int ctxt, int k) {
  int r = -7, c = -7;
  if (api == Api::C)
    Cblacs_pcoord(ctxt, k, &r, &c);
  else
    blacs_pcoord_(&ctxt, &k, &r, &c);
  return {r, c};
}

void gridexit(Api api, int ctxt) {
  if (api == Api::C)
    Cblacs_gridexit(ctxt);
  else
    blacs_gridexit_(&ctxt);
}

// Returns what val holds after the call. A refused request leaves val alone, so the caller's own
// starting value comes back. Request 1 writes two integers, and val must have room for both.
int get(Api api, int ctxt, int what, int *val) {
  if (api == Api::C)
    Cblacs_get(ctxt, what, val);
  else
    blacs_get_(&ctxt, &what, val);
  return *val;
}

void set(Api api, int ctxt, int what, int val) {
  if (api == Api::C)
    Cblacs_set(ctxt, what, &val);
  else
    blacs_set_(&ctxt, &what, &val);
}

// The communicator of a context's point-to-point traffic. A C handle is
// released again at once.
MPI_Comm pt2pt_comm(Api api, int ctxt) {
  // Request 10 yields an entry of the handle table in the C form, but a Fortran MPI handle in the
  // Fortran form, so the two need different conversions.
  int h = -1;
  get(api, ctxt, 10, &h);
  if (api == Api::Fortran) return MPI_Comm_f2c(h);
  // The lookup must come before the release, because a freed slot no longer names the
  // communicator. The communicator itself belongs to the context, so callers must finish with it
  // before they exit the grid.
  MPI_Comm comm = Cblacs2sys_handle(h);
  Cfree_blacs_system_handle(h);
  return comm;
}

// World ranks of the processes of comm, in comm's rank order.
std::vector<int> world_ranks(MPI_Comm comm) {
  int n = 0;
  MPI_Comm_size(comm, &n);
  // Translating the full list 0 to n-1 gives the membership and the order in one step: out[k] is
  // the world rank of the process with rank k in comm.
  std::vector<int> in(n), out(n);
  for (int i = 0; i < n; ++i) in[i] = i;
  VRENK_MPI_Comm_translate_ranks(comm, n, in.data(), MPI_COMM_WORLD, out.data());
  return out;
}

std::string warning(const std::string &message, int ctxt, int line, const char *file,
                    int myrow = -1, int mycol = -1) {
  return "BLACS WARNING '" + message + "'\nfrom {" + std::to_string(myrow) + "," +
         std::to_string(mycol) + "}, pnum=" + std::to_string(me()) +
         ", Contxt=" + std::to_string(ctxt) + ", on line " + std::to_string(line) +
         " of file '" + file + "'.\n\n";
}

int tag_upper_bound() {
  // MPI hands back a pointer to the attribute's integer, not the integer, so the address of a
  // pointer is passed. It may be read only when flag is set.
  int *value = nullptr, flag = 0;
  MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &value, &flag);
  return flag ? *value : -1;
}

}  // namespace

TEST(BlacsProcess, QueryStartsTheLibraryAndGivesWorldRankAndSize) {
  // The environment left the library running. It is stopped here so that the query below has to
  // start it by itself.
  KOV_exit();
  int flag = -1;
  VRENK_initialized(&flag);
  ASSERT_EQ(flag, 0);
  int mypnum = -1, nprocs = -1;
  Cblacs_pinfo(&mypnum, &nprocs);
  EXPECT_EQ(mypnum, me());
  EXPECT_EQ(nprocs, np());
  VRENK_initialized(&flag);
  EXPECT_EQ(flag, 1);
  // Taken once the library is up: the Fortran query and both setup outputs must come from the
  // running library, without a further communicator duplication.
  long dups = mpi_counts.comm_dup;
  int f_pnum = -1, f_nprocs = -1, s_pnum = -1, s_nprocs = -1;
  blacs_pinfo_(&f_pnum, &f_nprocs);
  Cblacs_setup(&s_pnum, &s_nprocs);
  EXPECT_EQ(f_pnum, me());
  EXPECT_EQ(f_nprocs, np());
  EXPECT_EQ(s_pnum, me());
  EXPECT_EQ(s_nprocs, np());
  EXPECT_EQ(mpi_counts.comm_dup, dups);
}

TEST(BlacsSettings, LayerWideRequestsIgnoreTheContext) {
  for (Api api : {Api::C, Api::Fortran}) {
    SCOPED_TRACE(name(api));
    // Two entries, because request 1 returns a pair: the lowest and highest message id.
    int val[2] = {-7, -7};
    get(api, -3, 1, val);
    EXPECT_EQ(val[0], 0);
    EXPECT_EQ(val[1], tag_upper_bound());
    val[0] = -7;
    EXPECT_EQ(get(api, -3, 2, val), 0);
    int sys = get(api, -3, 0, val);
    MPI_Comm comm = api == Api::C ? Cblacs2sys_handle(sys) : MPI_Comm_f2c(sys);
    int result = MPI_UNEQUAL;
    MPI_Comm_compare(comm, VRENK_COMM_WORLD, &result);
    // MPI_IDENT demands the very same communicator, not a duplicate with the same processes.
    EXPECT_EQ(result, MPI_IDENT);
  }
}

TEST(BlacsSettings, ContextFieldsRoundTripAndRefusalsWarn) {
  for (Api api : {Api::C, Api::Fortran}) {
    SCOPED_TRACE(name(api));
    const int ctxt = gridinit(api, system_context(api), "R", 1, np());
    ASSERT_GE(ctxt, 0);
    int v = -7;
    // A new context: one ring and one branch everywhere, flags off.
    const int initial[][2] = {{11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 0}, {16, 0}};
    for (const auto &c : initial) EXPECT_EQ(get(api, ctxt, c[0], &v), c[1]) << "WHAT " << c[0];

    // Each value differs from its initial one, so a set that did nothing is noticed. The ring
    // counts 11 and 13 refuse only zero, so -2 is legal for 11, while the branch counts 12 and 14
    // must be positive.
    const int stored[][2] = {{11, -2}, {12, 3}, {13, 4}, {14, 2}, {15, 1}, {16, 1}};
    {
      Capture err;
      for (const auto &c : stored) set(api, ctxt, c[0], c[1]);
      EXPECT_EQ(err.text(), "");
    }
    // Read back only after all six were stored, so a set that overwrote a neighbouring field would
    // also fail.
    for (const auto &c : stored) EXPECT_EQ(get(api, ctxt, c[0], &v), c[1]) << "WHAT " << c[0];

    // One rejected setting, with the source line and message the layer is expected to print for
    // it.
    struct Refusal {
      int ctxt, what, val, line;
      std::string message;
    };
    const Refusal refusals[] = {
        {ctxt, 0, 5, 14, "Cannot set BLACS system context, can only BLACS_GET"},
        {-3, 0, 5, 14, "Cannot set BLACS system context, can only BLACS_GET"},
        {ctxt, 1, 5, 18, "No need to set message ID range due to MPI communicator."},
        {ctxt, 2, 5, 22, "Cannot set BLACS debug level; must recompile to change"},
        {ctxt, 10, 5, 26, "Cannot set BLACS context, can only BLACS_GET"},
        {ctxt, 11, 0, 32, "BSBR nrings cannot be set to zero"},
        {ctxt, 12, 0, 38, "Illegal BSBR nbranches (0); must be strictly positive"},
        {ctxt, 13, 0, 45, "COMB nrings cannot be set to zero"},
        {ctxt, 14, -5, 51, "Illegal COMB nbranches (-5); must be strictly positive"},
        {ctxt, 7, 5, 64, "Unknown WHAT (7)"},
        {ctxt, -1, 5, 64, "Unknown WHAT (-1)"},
    };
    for (const Refusal &r : refusals) {
      // A new capture for each case, so the text compared holds this one warning and nothing from
      // the cases before.
      Capture err;
      set(api, r.ctxt, r.what, r.val);
      // In the 1 x np grid this process sits at row 0, column me(). With context -3 there is no
      // grid to ask, and the warning carries -1 for both coordinates.
      const bool valid = r.ctxt == ctxt;
      EXPECT_EQ(err.text(), warning(r.message, r.ctxt, r.line, "blacs_set_", valid ? 0 : -1,
                                    valid ? me() : -1));
    }
    // The refused values left the fields as they were.
    for (const auto &c : stored) EXPECT_EQ(get(api, ctxt, c[0], &v), c[1]) << "WHAT " << c[0];

    // Requests on either side of the known ones: 3 falls between 2 and 10, and 17 comes just after
    // 16.
    for (int what : {7, -1, 3, 17}) {
      Capture err;
      v = 12345;
      get(api, ctxt, what, &v);
      EXPECT_EQ(v, 12345);
      EXPECT_EQ(err.text(), warning("Unknown WHAT (" + std::to_string(what) + ")", ctxt, 137,
                                    "blacs_get_", 0, me()));
    }
    gridexit(api, ctxt);
  }
}

// A system context that names no communicator stands for the library's.
TEST(BlacsSettings, ContextCommunicatorIsTheGridInRankOrder) {
  for (Api api : {Api::C, Api::Fortran})
    for (int sys : {system_context(api), -1, 999999}) {
      SCOPED_TRACE(std::string(name(api)) + " " + std::to_string(sys));
      const int ctxt = gridinit(api, sys, "R", 1, np());
      ASSERT_GE(ctxt, 0);
      MPI_Comm comm = pt2pt_comm(api, ctxt);
      int result = MPI_UNEQUAL;
      MPI_Comm_compare(comm, VRENK_COMM_WORLD, &result);
      // Congruent means the same processes in the same order under a different communicator: the
      // grid has its own message space, apart from the library's.
      EXPECT_EQ(result, MPI_CONGRUENT);
      gridexit(api, ctxt);
    }
}

namespace {

// Where a grid puts the processes: the library rank at grid coordinates
// (r, c). 'R' row-major, 'C' and 'c' column-major, 'M' an explicit map that
// starts from the last process and runs down the columns.
int rank_at(char kind, int nprow, int npcol, int r, int c) {
  // With 6 processes and a 2 x 3 grid, position (1,0) holds rank 1*3+0 = 3 for 'R', 0*2+1 = 1 for
  // 'C', and 5-1 = 4 for the map.
  switch (kind) {
    case 'R': return r * npcol + c;
    case 'C':
    case 'c': return c * nprow + r;
    default: return np() - 1 - (c * nprow + r);
  }
}

int make_grid(Api api, char kind, int nprow, int npcol) {
  const int sys = system_context(api);
  if (kind != 'M') {
    const char order[2] = {kind, '\0'};
    return gridinit(api, sys, order, nprow, npcol);
  }
  const int ld = nprow + 2;  // padding rows the map must skip
  // The padding keeps -7, which is no rank, so a layer that ignored the leading dimension would
  // pick up entries that cannot give the expected grid. For 2 x 3 the leading dimension is 4, and
  // position (1,2) is stored at 2*4+1 = 9 of 12.
  std::vector<int> map(static_cast<size_t>(ld) * npcol, -7);
  for (int r = 0; r < nprow; ++r)
    for (int c = 0; c < npcol; ++c) map[c * ld + r] = rank_at(kind, nprow, npcol, r, c);
  return gridmap(api, sys, map, ld, nprow, npcol);
}

}  // namespace

TEST(BlacsGrid, PlacementFollowsOrderOrMap) {
  const int shapes[][2] = {{1, 1}, {1, np()}, {np(), 1}, {2, 2}, {2, 3}};
  for (Api api : {Api::C, Api::Fortran})
    for (const auto &shape : shapes)
      for (char kind : {'R', 'C', 'c', 'M'}) {
        const int nprow = shape[0], npcol = shape[1], n = nprow * npcol;
        // The fixed shapes may need more processes than the job has; those cases are left out.
        if (n > np()) continue;
        SCOPED_TRACE(std::string(name(api)) + " " + kind + " " + std::to_string(nprow) + "x" +
                     std::to_string(npcol));
        int myrow = -1, mycol = -1;
        // Finds this process's place by searching the expected layout. The coordinates stay -1
        // when the grid does not include it.
        for (int r = 0; r < nprow; ++r)
          for (int c = 0; c < npcol; ++c)
            if (rank_at(kind, nprow, npcol, r, c) == me()) myrow = r, mycol = c;

        // Counted from before the grid is built, so the total checked after the exit covers
        // construction and queries as well as the release.
        const long freed = mpi_counts.comm_free;
        const int ctxt = make_grid(api, kind, nprow, npcol);
        // A process left out still has to make the creating call, but it gets no context and
        // therefore has nothing to exit.
        if (myrow < 0) {
          EXPECT_EQ(ctxt, -1);
          EXPECT_EQ(gridinfo(api, ctxt), (std::vector<int>{-1, -1, -1, -1}));
          continue;
        }
        ASSERT_GE(ctxt, 0);
        EXPECT_EQ(gridinfo(api, ctxt), (std::vector<int>{nprow, npcol, myrow, mycol}));

        // The context's communicator holds the grid in row-major rank order.
        MPI_Comm comm = pt2pt_comm(api, ctxt);
        int rank = -1;
        MPI_Comm_rank(comm, &rank);
        EXPECT_EQ(rank, myrow * npcol + mycol);
        std::vector<int> expected(n);
        // k runs through the coordinates row by row, whatever order placed the processes. A 2 x 3
        // grid of kind 'C' gives world ranks 0, 2, 4, 1, 3, 5.
        for (int k = 0; k < n; ++k) expected[k] = rank_at(kind, nprow, npcol, k / npcol, k % npcol);
        EXPECT_EQ(world_ranks(comm), expected);

        // Both loops go one step past each edge, so the -1 answers for coordinates outside the
        // grid are checked too.
        for (int r = -1; r <= nprow; ++r)
          for (int c = -1; c <= npcol; ++c) {
            const bool inside = r >= 0 && r < nprow && c >= 0 && c < npcol;
            EXPECT_EQ(pnum(api, ctxt, r, c), inside ? r * npcol + c : -1) << r << "," << c;
          }
        for (int k = -1; k <= n; ++k) {
          const bool inside = k >= 0 && k < n;
          EXPECT_EQ(pcoord(api, ctxt, k),
                    inside ? std::make_pair(k / npcol, k % npcol) : std::make_pair(-1, -1))
              << k;
        }
        // A real release: point-to-point, all, row and column communicators.
        gridexit(api, ctxt);
        EXPECT_EQ(mpi_counts.comm_free - freed, 4);
        EXPECT_EQ(gridinfo(api, ctxt), (std::vector<int>{-1, -1, -1, -1}));
      }
}

TEST(BlacsGrid, ExitReleasesOnceAndFreesTheLowestSlot) {
  const int sys = system_context(Api::C);
  const int a = gridinit(Api::C, sys, "R", 1, np());
  const int b = gridinit(Api::C, sys, "R", 1, np());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  // Leaves a hole below b while b is still live, which is what makes the later reuse of a's number
  // a test of the lowest free slot.
  Cblacs_gridexit(a);
  Capture err;
  const long freed = mpi_counts.comm_free;
  Cblacs_gridexit(a);  // an empty slot: nothing happens
  EXPECT_EQ(mpi_counts.comm_free, freed);
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(gridinit(Api::C, sys, "R", 1, np()), a);
  Cblacs_gridexit(a);
  Cblacs_gridexit(b);
}

TEST(BlacsGrid, BarriersSynchroniseTheirScopeOnly) {
  // Two rows for an even number of processes, otherwise one row. Either way the grid takes in
  // every process, so the assertion on the context holds everywhere.
  const int nprow = np() % 2 == 0 ? 2 : 1, npcol = np() / nprow;
  const int ctxt = gridinit(Api::C, system_context(Api::C), "R", nprow, npcol);
  ASSERT_GE(ctxt, 0);
  const std::vector<int> info = gridinfo(Api::C, ctxt);
  const int myrow = info[2], mycol = info[3];
  // Rows and columns barrier different numbers of times: a barrier wider
  // than its scope would leave the job waiting.
  long before = mpi_counts.barrier;
  // Processes of one row share myrow and so make the same number of calls, while row 1 makes one
  // more than row 0. Alternating the letter case checks that both spellings select the same scope.
  for (int i = 0; i <= myrow; ++i) Cblacs_barrier(ctxt, i % 2 ? "R" : "r");
  EXPECT_EQ(mpi_counts.barrier - before, myrow + 1);
  before = mpi_counts.barrier;
  for (int i = 0; i <= mycol; ++i) {
    int c = ctxt;
    // The Fortran form receives the string length separately: 6 for "Column" and 1 for "c".
    blacs_barrier_(&c, i % 2 ? "Column" : "c", i % 2 ? 6 : 1);
  }
  EXPECT_EQ(mpi_counts.barrier - before, mycol + 1);
  before = mpi_counts.barrier;
  Cblacs_barrier(ctxt, "All");
  Cblacs_barrier(ctxt, "a");
  EXPECT_EQ(mpi_counts.barrier - before, 2);
  before = mpi_counts.barrier;
  // An unknown scope or a context without a grid must return without reaching an MPI barrier.
  for (const char *scope : {"B", "b", "x", ""}) Cblacs_barrier(ctxt, scope);
  for (int bad : {-1, 5000}) Cblacs_barrier(bad, "a");
  EXPECT_EQ(mpi_counts.barrier, before);
  Cblacs_gridexit(ctxt);
}

// A grid over a sub-communicator is collective over it alone; a grid
// mapped from a context's own communicator reads the map in its ranks and
// involves only that grid's processes.
TEST(BlacsGrid, GridsOverSubCommunicators) {
  // Splits the job into even and odd world ranks. Since the key is the world rank, rank j of a
  // half is world rank 2*j + colour.
  const int colour = me() % 2;
  MPI_Comm half;
  MPI_Comm_split(MPI_COMM_WORLD, colour, me(), &half);
  int h = 0, j = 0;
  MPI_Comm_size(half, &h);
  MPI_Comm_rank(half, &j);
  const int handle = Csys2blacs_handle(half);
  // The last process of each half stays out of the first grid.
  const int g = h > 1 ? h - 1 : 1;
  // The creating call overwrites its argument, so the handle is kept apart for its release at the
  // end.
  int first = handle;
  Cblacs_gridinit(&first, "R", 1, g);
  if (j >= g) {
    EXPECT_EQ(first, -1);
  } else {
    ASSERT_GE(first, 0);
    EXPECT_EQ(gridinfo(Api::C, first), (std::vector<int>{1, g, 0, j}));
    int sys = -1;
    Cblacs_get(first, 10, &sys);
    std::vector<int> map(g);
    // Reverses the columns: a process in column j of the first grid lands in column g-1-j of the
    // second.
    for (int c = 0; c < g; ++c) map[c] = g - 1 - c;
    int second = sys;
    Cblacs_gridmap(&second, map.data(), 1, 1, g);
    ASSERT_GE(second, 0);
    EXPECT_EQ(gridinfo(Api::C, second), (std::vector<int>{1, g, 0, g - 1 - j}));
    std::vector<int> expected(g);
    // With 6 processes the odd half is 1, 3, 5 and g is 2. The reversed grid then holds 2*1+1 = 3
    // and 2*0+1 = 1, in that order.
    for (int k = 0; k < g; ++k) expected[k] = 2 * (g - 1 - k) + colour;
    EXPECT_EQ(world_ranks(pt2pt_comm(Api::C, second)), expected);
    Cblacs_gridexit(second);
    Cfree_blacs_system_handle(sys);
    Cblacs_gridexit(first);
  }
  Cfree_blacs_system_handle(handle);
  MPI_Comm_free(&half);
}

// ScaLAPACK's sub-grid: a 2 x 2 grid mapped from the communicator of a
// 2 x (P/2) grid (request 10), the map read in that grid's ranks; the
// processes of the other columns stay out.
TEST(BlacsGrid, SubGridFromAGridsOwnCommunicator) {
  if (np() < 4 || np() % 2) GTEST_SKIP() << "needs an even number of processes, at least 4";
  const int q = np() / 2;
  int ctxt = system_context(Api::C);
  Cblacs_gridinit(&ctxt, "R", 2, q);
  ASSERT_GE(ctxt, 0);
  // The big grid is row-major over all processes, so its ranks equal the world ranks and the
  // position follows by division.
  const int myrow = me() / q, mycol = me() % q;
  int sys = -1;
  Cblacs_get(ctxt, 10, &sys);
  // Column-major map, leading dimension 2: grid ranks r*q + c of the big grid.
  std::vector<int> map = {0, q, 1, q + 1};
  int sub = sys;
  Cblacs_gridmap(&sub, map.data(), 2, 2, 2);
  // These processes belong to the communicator the map refers to, so they take part in the
  // creating call even though they get no context.
  if (mycol >= 2) {
    EXPECT_EQ(sub, -1);
  } else {
    ASSERT_GE(sub, 0);
    EXPECT_EQ(gridinfo(Api::C, sub), (std::vector<int>{2, 2, myrow, mycol}));
    // The map lists columns but the communicator is ordered by rows. With 6 processes, q is 3: the
    // map reads 0, 3, 1, 4 and the ranks come out as 0, 1, 3, 4.
    EXPECT_EQ(world_ranks(pt2pt_comm(Api::C, sub)), (std::vector<int>{0, 1, q, q + 1}));
    // Only the process at (0,0) starts with 17. The others start with -1, so ending with 17 shows
    // the broadcast reached them through the new context.
    int v = myrow == 0 && mycol == 0 ? 17 : -1;
    if (v == 17)
      Cigebs2d(sub, "All", " ", 1, 1, &v, 1);
    else
      Cigebr2d(sub, "All", " ", 1, 1, &v, 1, 0, 0);
    EXPECT_EQ(v, 17);
    Cblacs_gridexit(sub);
  }
  Cfree_blacs_system_handle(sys);
  Cblacs_gridexit(ctxt);
}

TEST(BlacsSystemHandles, TableOfCommunicators) {
  // A library restart drops the table, so it starts empty here.
  KOV_exit();
  ASSERT_EQ(KOV_init(), 0);
  std::vector<MPI_Comm> comms(22, MPI_COMM_NULL);
  comms[0] = MPI_COMM_WORLD;
  // Duplicates are distinct communicators although their processes are the same, so each one needs
  // its own slot. Index i is chosen to match the slot expected for it.
  for (int i = 1; i < 22; ++i) MPI_Comm_dup(MPI_COMM_WORLD, &comms[i]);

  // The first communicator registered gets 1, because slot 0 already stands for the world
  // communicator.
  EXPECT_EQ(Csys2blacs_handle(comms[1]), 1);
  EXPECT_EQ(Cblacs2sys_handle(0), MPI_COMM_WORLD);
  EXPECT_EQ(Cblacs2sys_handle(1), comms[1]);
  EXPECT_EQ(Csys2blacs_handle(comms[1]), 1);
  EXPECT_EQ(Csys2blacs_handle(MPI_COMM_WORLD), 0);
  // Past the first ten slots the table grows.
  for (int i = 2; i < 22; ++i) EXPECT_EQ(Csys2blacs_handle(comms[i]), i);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(Cblacs2sys_handle(i), comms[i]) << i;

  {
    Capture err;
    // Releasing handle 0 is accepted silently and has no effect; the lookup after this block still
    // finds the world communicator.
    Cfree_blacs_system_handle(0);
    Cfree_blacs_system_handle(5);
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(Cblacs2sys_handle(0), MPI_COMM_WORLD);
  EXPECT_EQ(Csys2blacs_handle(comms[5]), 5);  // the lowest free slot
  Cfree_blacs_system_handle(5);
  struct Case {
    // The expected line tells two refusals apart: 21 for a slot inside the table that is empty, 25
    // for a number outside the table.
    int handle, line;
  } frees[] = {{5, 21}, {1000, 25}, {-2, 25}};
  for (const Case &c : frees) {
    Capture err;
    Cfree_blacs_system_handle(c.handle);
    EXPECT_EQ(err.text(), warning("Trying to free non-existent system context handle " +
                                      std::to_string(c.handle),
                                  -1, c.line, "free_blacs_system_handle_"));
  }
  // Handles still in use keep their communicators when the table shrinks.
  for (int i = 1; i < 22; ++i)
    if (i != 3 && i != 12 && i != 5) Cfree_blacs_system_handle(i);
  EXPECT_EQ(Cblacs2sys_handle(3), comms[3]);
  EXPECT_EQ(Cblacs2sys_handle(12), comms[12]);
  EXPECT_EQ(Csys2blacs_handle(comms[12]), 12);
  // Its old slot 7 was released, so it is registered anew and gets slot 1, the lowest free one.
  // Communicator 12, never released, was just found again under its old number.
  EXPECT_EQ(Csys2blacs_handle(comms[7]), 1);
  Cfree_blacs_system_handle(1);
  Cfree_blacs_system_handle(3);
  Cfree_blacs_system_handle(12);

  // The Fortran interface's system contexts are Fortran handles themselves.
  int f = 17;
  EXPECT_EQ(sys2blacs_handle_(&f), 17);
  EXPECT_EQ(blacs2sys_handle_(&f), 17);
  free_blacs_system_handle_(&f);
  // Starts at 1 because entry 0 is the predefined world communicator, which must not be freed.
  // Releasing a handle did not free the duplicates, so that is left to the test.
  for (int i = 1; i < 22; ++i) MPI_Comm_free(&comms[i]);
}

TEST(BlacsUtilities, Timers) {
  EXPECT_EQ(Cdcputime00(), -1.0);
  EXPECT_EQ(dcputime00_(), -1.0);
  for (double (*wall)(void) : {Cdwalltime00, dwalltime00_}) {
    const double t0 = MPI_Wtime();
    const double t = wall();
    const double t1 = MPI_Wtime();
    // Readings of MPI's clock on both sides enclose the timer's value, which shows that it runs on
    // the same time base.
    EXPECT_LE(t0, t);
    EXPECT_LE(t, t1);
  }
}

TEST(BlacsUtilities, MessageIdsCountPerScope) {
  const int ctxt = gridinit(Api::C, system_context(Api::C), "R", 1, np());
  ASSERT_GE(ctxt, 0);
  // The steps depend on their order: sends and receives, in C and in Fortran, draw from one
  // counter per scope, and an unknown scope counts as a column. Row gives 0, 1, 2 for R, r, Row;
  // column gives 0, 1, 2, 3 for c, x, C, ?; all gives 0, 1, 2 for a, A, all.
  struct Step {
    bool send;
    bool fortran;
    const char *scope;
    int id;
  } steps[] = {
      {true, false, "R", 0},  {true, false, "r", 1},  {true, false, "c", 0},
      {true, false, "x", 1},  {false, false, "a", 0}, {false, true, "A", 1},
      {false, false, "C", 2}, {true, true, "Row", 2}, {false, true, "?", 3},
      {true, false, "all", 2},
  };
  for (const Step &s : steps) {
    int c = ctxt;
    const size_t len = std::strlen(s.scope);
    const int id = s.send ? (s.fortran ? kbsid_(&c, s.scope, len) : Ckbsid(ctxt, s.scope))
                          : (s.fortran ? kbrid_(&c, s.scope, len) : Ckbrid(ctxt, s.scope));
    EXPECT_EQ(id, s.id) << (s.send ? "send " : "receive ") << s.scope;
  }
  int c = ctxt, r = 1, col = 2;
  // The answer is the same fixed number whatever the arguments, including negative coordinates.
  for (int k = -1; k < 3; ++k) {
    EXPECT_EQ(Cksendid(ctxt, k, k + 1), 9977);
    EXPECT_EQ(Ckrecvid(k, k, k), 9977);
  }
  EXPECT_EQ(ksendid_(&c, &r, &col), 9977);
  EXPECT_EQ(krecvid_(&c, &col, &r), 9977);
  Cblacs_gridexit(ctxt);
}

// The last test of the program: it ends MPI.
TEST(BlacsShutdown, ExitWithZeroStopsTheLibraryThenMpi) {
  int mypnum = -1, nprocs = -1, zero = 0;
  // Makes sure the library is running, so that the exit has something to stop even when this test
  // is run alone.
  blacs_pinfo_(&mypnum, &nprocs);
  blacs_exit_(&zero);
  int flag = -1, down = 0;
  VRENK_initialized(&flag);
  // MPI allows this query after it has been finalised, so the result can still be checked here.
  // Most other MPI calls are no longer permitted.
  MPI_Finalized(&down);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(down, 1);
}
