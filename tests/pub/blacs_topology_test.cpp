// The send patterns of the broadcast topologies: which processes send, to
// whom and in what order, counted through the profiling interface, for the
// documented examples of each pattern on a grid of one row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"

namespace {

using Sends = std::vector<std::vector<int>>;  // per scope index, the destinations in order

// One example: a broadcast from column src over a row of np processes, and what each of them must
// send.
struct Case {
  const char *name;
  const char *top;
  int what, val;  // a setting made before the broadcast, WHAT 0 for none
  int np, src;
  // Indexed by the process's column; an empty list is a process that only receives.
  Sends sends;
};

// In each pattern every process but the source appears exactly once among the destinations. The
// hypercube from 5 flips one bit of the index after another: 5 sends to 4, 7 and 1, then 4 to 6
// and 0, 6 to 2 and 7 to 3.
const Case cases[] = {
    {"tree, 2 branches", "1", 0, 0, 8, 0, {{4, 2, 1}, {}, {3}, {}, {6, 5}, {}, {7}, {}}},
    {"tree, context's 2 branches", "t", 0, 0, 8, 0, {{4, 2, 1}, {}, {3}, {}, {6, 5}, {}, {7}, {}}},
    {"tree, 3 branches", "2", 0, 0, 10, 0,
     {{9, 3, 6, 1, 2}, {}, {}, {4, 5}, {}, {}, {7, 8}, {}, {}, {}}},
    {"tree, context's 3 branches", "t", 12, 2, 10, 0,
     {{9, 3, 6, 1, 2}, {}, {}, {4, 5}, {}, {}, {7, 8}, {}, {}, {}}},
    {"multi-path, 2 paths", "m", 11, 2, 8, 0, {{1, 5}, {2}, {3}, {4}, {}, {6}, {7}, {}}},
    {"multi-path, a path to everyone", "f", 0, 0, 8, 0,
     {{1, 2, 3, 4, 5, 6, 7}, {}, {}, {}, {}, {}, {}, {}}},
    {"multi-path, one path decreasing", "m", 11, -1, 4, 0, {{3}, {}, {1}, {2}}},
    {"multi-path, more paths than processes", "m", 11, 9, 4, 0, {{1, 2, 3}, {}, {}, {}}},
    {"split ring", "s", 0, 0, 7, 0, {{1, 6}, {2}, {3}, {}, {}, {4}, {5}}},
    {"split ring on two", "s", 0, 0, 2, 0, {{1}, {}}},
    {"decreasing ring", "d", 0, 0, 4, 2, {{3}, {0}, {1}, {}}},
    {"increasing ring", "i", 0, 0, 4, 2, {{1}, {}, {3}, {0}}},
    {"hypercube", "h", 0, 0, 8, 5, {{}, {}, {}, {}, {6, 0}, {4, 7, 1}, {2}, {3}}},
};

}  // namespace

TEST(BroadcastTopology, SendsOfEachPattern) {
  ASSERT_EQ(KOV_init(), 0);
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  int ran = 0;
  for (const Case &c : cases) {
    // An example holds for one job size only, so a single run covers just the cases written for
    // its number of processes.
    if (c.np != np) continue;
    ++ran;
    int ctxt = -1;
    Cblacs_get(0, 0, &ctxt);
    // One row in row-major order puts rank k in column k; the assertion below confirms it, since
    // me later picks the expected list.
    Cblacs_gridinit(&ctxt, "R", 1, np);
    int nprow, npcol, myrow, mycol;
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
    ASSERT_EQ(mycol, me);
    if (c.what) {
      int val = c.val;
      Cblacs_set(ctxt, c.what, &val);
    }
    // Receivers start from -1, a value no source sends, so the last check shows that the data
    // arrived. Source 5 sends 500 to 503.
    int A[4] = {-1, -1, -1, -1};
    if (me == c.src)
      for (int i = 0; i < 4; ++i) A[i] = 100 * c.src + i;
    // Logging covers the broadcast alone, so messages from making the grid or from the setting
    // stay out of the list.
    kovtest::sent_to.clear();
    kovtest::log_sends = true;
    if (me == c.src)
      Cigebs2d(ctxt, "Row", c.top, 2, 2, A, 2);
    else
      Cigebr2d(ctxt, "Row", c.top, 2, 2, A, 2, 0, c.src);
    kovtest::log_sends = false;
    // Comparing whole vectors checks the order of the sends as well as their destinations.
    EXPECT_EQ(kovtest::sent_to, c.sends[me]) << c.name << ", process " << me;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(A[i], 100 * c.src + i) << c.name;
    Cblacs_gridexit(ctxt);
  }
  if (!ran) GTEST_SKIP() << "no example on " << np << " processes";
}
