// A planned redistribution against the same copy unplanned: a square
// double matrix from a P x Q grid to a Q x P grid, copied `calls` times in
// a row, once by one kov::movers::CopyPlan made for the pair and run
// `calls` times (the plan's making is timed with it), once by as many
// KOV_copy_array calls; median over rounds, the two forms alternating.
// Both are checked element by element against the matrix's closed form
// before anything is timed, and again after. Two cases: a large matrix,
// block 64 to block 128 (the layouts of redist), where the exchange's cost
// dominates, and a small one, cyclic (block 1) to block 3, whose many runs
// make the planning a large part of each unplanned call.
//
// usage: mpiexec -n P copy_plan [n] [small n] [calls] [rounds]
#include <mpi.h>

#include <cstdio>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_median.h"
#include "bench_report.h"
#include "vrenk_copy_plan.hpp"
#include "vrenk_handles.h"

namespace {

using bench::Piece;

struct Times {
  double planned = 0, unplanned = 0;
};

// Declares the pair for an m x m matrix, checks both forms, times them.
Times compare(int m, int from_block, int to_block, int P, int Q, int calls, int rounds,
              bench::Report &rep) {
  KOV_pgrid_t ga, gb;
  rep.check(bench::swapped_grids(P, Q, &ga, &gb), "KOV_set_process_grid returns 0");
  KOV_array_t a = bench::square_matrix(m, from_block, ga),
              b = bench::square_matrix(m, to_block, gb);
  KOV_array_t c = bench::square_matrix(m, to_block, gb);
  VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a),
                     db = VRENK_i_translate_to_vrenk_desc(b);
  Times t;
  {
    const Piece pa(a), pb(b), pc(c);
    for (long j = 0; j < pa.cols; ++j)
      for (long i = 0; i < pa.rows; ++i)
        pa.at(i, j) = bench::index_value(pa.global_row(i), pa.global_col(j), m);
    int failures = 0;
    auto planned = [&] {
      const kov::movers::CopyPlan plan(da, db);
      for (int k = 0; k < calls; ++k) failures += plan.run(da, db) != 0;
    };
    auto unplanned = [&] {
      for (int k = 0; k < calls; ++k) failures += KOV_copy_array(a, c) != 0;
    };
    planned();
    unplanned();
    rep.check(failures == 0, "both forms return 0");
    rep.check(bench::wrong_elements(pb, m) == 0, "the planned copy equals the closed form");
    rep.check(bench::wrong_elements(pc, m) == 0, "KOV_copy_array result equals the closed form");
    std::vector<double> tp, tu;
    for (int r = 0; r < rounds; ++r) {
      tp.push_back(bench::timed(planned) / calls);
      tu.push_back(bench::timed(unplanned) / calls);
    }
    t = {bench::median(tp), bench::median(tu)};
    if (rep.corrupt() && pb.rows > 0 && pb.cols > 0) pb.at(pb.rows - 1, 0) += 1;
    rep.check(failures == 0, "both forms return 0");
    rep.check(bench::wrong_elements(pb, m) == 0, "the planned copy equals the closed form");
    rep.check(bench::wrong_elements(pc, m) == 0, "KOV_copy_array result equals the closed form");
  }
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P copy_plan [n] [small n] [calls] [rounds]");
  const int n = static_cast<int>(args.get(1, 2048, 1, 1 << 20));
  const int small = static_cast<int>(args.get(2, 75, 1, 1 << 20));
  const int calls = static_cast<int>(args.get(3, 20, 1, 100000));
  const int rounds = static_cast<int>(args.get(4, 5, 1, 10000));
  int me, np;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("copy_plan");
  const int P = bench::grid_rows(np), Q = np / P;
  const char *rate = "GB/s copied (8 bytes x elements)";
  struct Shape {
    int m, from_block, to_block;
  } shapes[] = {{n, 64, 128}, {small, 1, 3}};
  for (const Shape &s : shapes) {
    const int m = s.m;
    const Times t = compare(m, s.from_block, s.to_block, P, Q, calls, rounds, rep);
    const std::string config = bench::fmt(
        "%dx%d double, %dx%d block %d -> %dx%d block %d, %d processes, %d calls, median of %d", m,
        m, P, Q, s.from_block, Q, P, s.to_block, np, calls, rounds);
    rep.line({config, "one CopyPlan run per call", t.planned, "KOV_copy_array per call",
              t.unplanned, rate, 8e-9 * m * m});
  }
  const int status = rep.finish();
  KOV_exit();
  return status;
}
