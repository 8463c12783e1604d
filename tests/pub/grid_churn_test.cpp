// Many distinct grids made, used and freed in turn: the context table never
// fills and resident memory stays flat. Each round maps the processes in a
// random order (the same on every process), checks the grid through a
// combine and the coordinates of every process, and frees the grid. The
// number of rounds is KOVTEST_GRID_ROUNDS (default 1100, more than the
// context table holds); memory is read after a warm-up of a quarter of them
// (at most 500) and at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"

namespace {

int me() { return kovtest::world_rank(); }
int np() { return kovtest::world_size(); }

int rounds() {
  const char *v = std::getenv("KOVTEST_GRID_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 1100;
}

// Resident memory of this process in kB, from /proc/self/status.
long resident_kb() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

// A grid shape of np processes: 2 rows when there are enough of them.
int rows() { return np() % 2 == 0 ? 2 : 1; }

// One round: make a grid whose process at linear position k (column-major)
// is order[k], check it, free it. Answers false on the first wrong value.
using Round = std::function<bool(const std::vector<int> &order)>;

// The combine over the grid, and this process's coordinates: at position
// k of the column-major order, row k % nprow and column k / nprow.
bool check_context(int ctxt, const std::vector<int> &order) {
  const int nprow = rows(), npcol = np() / rows();
  int pr, pc, myrow, mycol;
  Cblacs_gridinfo(ctxt, &pr, &pc, &myrow, &mycol);
  const int k = static_cast<int>(std::find(order.begin(), order.end(), me()) - order.begin());
  if (pr != nprow || pc != npcol || myrow != k % nprow || mycol != k / nprow) return false;
  int v = me() + 1;
  Cigsum2d(ctxt, "All", " ", 1, 1, &v, 1, -1, -1);
  return v == np() * (np() + 1) / 2;
}

bool blacs_round(const std::vector<int> &order) {
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  std::vector<int> map(order);  // column-major, leading dimension nprow
  Cblacs_gridmap(&ctxt, map.data(), rows(), rows(), np() / rows());
  if (ctxt < 0) return false;
  const bool ok = check_context(ctxt, order);
  Cblacs_gridexit(ctxt);
  return ok;
}

bool process_grid_round(const std::vector<int> &order) {
  KOV_pgrid_t g = nullptr;
  int extents[2] = {rows(), np() / rows()};
  std::vector<int> procs(order);
  if (KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, extents, np(), procs.data()) != 0)
    return false;
  const bool ok = check_context(VRENK_procgrid_icontxt(static_cast<VRENK_procgrid_desc_p>(g)),
                                order);
  return KOV_free_process_grid(&g) == 0 && ok;
}

struct Case {
  const char *what;
  Round round;
};

}  // namespace

TEST(GridChurn, DistinctGridsInTurnKeepMemoryFlat) {
  const Case cases[] = {{"grid map", blacs_round}, {"process grid", process_grid_round}};
  const int n = rounds(), warm = std::min(500, n / 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(12345);  // the same orders on every process
    std::vector<int> order(np());
    for (int i = 0; i < np(); ++i) order[i] = i;
    long before = -1;
    const double start = MPI_Wtime();
    for (int i = 0; i < n; ++i) {
      if (i == warm) before = resident_kb();
      std::shuffle(order.begin(), order.end(), random);
      ASSERT_TRUE(c.round(order)) << "round " << i;
    }
    const long after = resident_kb();
    if (me() == 0)
      std::printf("%s: %d rounds in %.1f s, resident %ld kB after %d rounds, %ld kB at the end\n",
                  c.what, n, MPI_Wtime() - start, before, warm, after);
    ASSERT_GT(before, 0);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed memory back from reuse, so resident
    // memory grows there whatever the library does; its leak check at exit
    // stands in for this one.
    EXPECT_LE(after, before + before / 10);
#endif
  }
}
