// The parallel LU kernel and the tuned double path against ScaLAPACK's
// pdgetrf_ on the same matrix, on a 2 x 2 grid over the library's BLACS,
// for each N and block size given. The library's kernel copies each
// factored panel into one of two panel buffers and sends it along the
// process rows once, factoring the next panel ahead of the rest of the
// trailing update; the triangular solve and the trailing update read it
// there, where pdgetrf_ broadcasts it for each. The tuned path runs only where
// its test admits the matrix (block sizes 24 and 48); its work spaces are
// made once, outside the timing, as the factor driver makes them once per
// setup.
//
// Sides alternate within each repetition after one warm-up each; a side's
// time is the median over repetitions of the slowest process. The factors
// and pivots are checked against pdgetrf_'s before any time is printed.
// Rates are 2/3 N^3 flops per call, also given as a fraction of P times
// the single-core dgemm_ rate measured on every process at once. With a
// phase flag of 1 the library kernel's steps are timed once more with
// timers inside its loop (process 0's seconds, which include the waiting
// for the other processes; the panel broadcast step is the copy and send
// of each panel on its process column and the wait for it elsewhere; the
// interchanges' share spent waiting for the other process row's rows is
// given apart, and the spread of the update time over the processes),
// and the generic loop without look-ahead is timed once beside the
// kernel.
//
// usage: mpiexec -n 4 lu_getrf [N list] [block size list] [repetitions] [phases 0|1]
//        lists are comma-separated, e.g. 4000,8000 24,48,64
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "getrf_ahead.hpp"
#include "bench_report.h"
#include "bench_median.h"
#include "bench_peak.h"
#include "vrenk_blacs.h"
#include "vrenk_la.hpp"
#include "vrenk_lu_getrf.h"
#include "vrenk_lu_setup.h"

namespace {

using bench::timed;

std::vector<int> list(const char *text, std::vector<int> fallback, bool *ok) {
  if (!text) return fallback;
  std::vector<int> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    char *end = nullptr;
    long v = std::strtol(item.c_str(), &end, 10);
    if (end == item.c_str() || *end || v < 1 || v > 100000) *ok = false;
    out.push_back(int(v));
  }
  if (out.empty()) *ok = false;
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double *aligned(size_t n) {
  void *p = nullptr;
  if (posix_memalign(&p, 64, std::max<size_t>(n, 8) * sizeof(double))) std::abort();
  return static_cast<double *>(p);
}

}  // namespace

int main(int argc, char **argv) {
  const char *usage =
      "usage: mpiexec -n 4 lu_getrf [N list] [block size list] [repetitions] [phases 0|1]";
  int me, np;
  Cblacs_pinfo(&me, &np);  // starts MPI and the library
  bool ok = argc <= 5;
  std::vector<int> ns = list(argc > 1 ? argv[1] : nullptr, {4000, 8000}, &ok);
  std::vector<int> nbs = list(argc > 2 ? argv[2] : nullptr, {24, 48, 64}, &ok);
  bench::Args args(argc > 3 ? argc - 2 : 1, argv + 2, usage);
  const int reps = int(args.get(1, 3, 1, 1000));
  const int phases = int(args.get(2, 1, 0, 1));
  if (!args.ok(me, ok && np == 4)) {
    if (me == 0 && np != 4) std::fprintf(stderr, "lu_getrf runs on 4 processes\n");
    if (me == 0 && !ok) std::fprintf(stderr, "%s\n", usage);
    Cblacs_exit(0);
    return 2;
  }
  bench::Report rep("lu_getrf");
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 2, 2);
  int nprow, npcol, myrow, mycol;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  const double peak = bench::dgemm_peak();
  std::vector<std::string> notes;

  for (int n : ns)
    for (int nb : nbs) {
      if (nb >= n) continue;
      int zero = 0, one = 1;
      const int lr = numroc_(&n, &nb, &myrow, &zero, &nprow);
      const int lc = numroc_(&n, &nb, &mycol, &zero, &npcol);
      int desc[9] = {1, ctxt, n, n, nb, nb, 0, 0, std::max(1, lr)};
      const size_t local = size_t(std::max(1, lr)) * std::max(1, lc);
      std::vector<double> a0(local);
      std::mt19937 rng(17u + 7919u * unsigned(me) + unsigned(n));
      std::uniform_real_distribution<double> u(-1, 1);
      for (double &x : a0) x = u(rng);
      std::vector<double> a_ref(local), a_kov(local), work(size_t(std::max(1, lr)) * nb);
      double *a_tuned = aligned(local);
      std::vector<int> p_ref(size_t(lr + nb)), p_kov(p_ref), p_tuned(p_ref);
      int info_ref = 0, info_kov = 0, info_tuned = 0;

      // The tuned path's setup, test and work spaces, as the driver makes them.
      VRENK_PBLAS_descriptor_t pd{desc[0], desc[1], desc[2], desc[3], desc[4],
                                  desc[5], desc[6], desc[7], desc[8]};
      VRENK_descriptor_t d{};
      d.type = KOV_TYPE_REAL8;
      d.size = 8;
      d.rank = 2;
      d.local_data_address = a_tuned;
      d.pblas_descriptor = &pd;
      int id = 0;
      VRENK_i_lu_setup(&d, 0, 1, &id);
      lu_setup_p s = VRENK_i_locate_lu_setup(id);
      s->block_sizes[0] = s->block_sizes[1] = nb;
      int bytes = 0;
      const bool tuned = allocate_large_buffer(s, n, &bytes) == 1;
      if (tuned) KOV_i_lu_allocate_work_space(&d, s, bytes);

      auto ref = [&] {
        a_ref = a0;
        return timed([&] { kov::la::pgetrf(&n, &n, a_ref.data(), &one, &one, desc, p_ref.data(), &info_ref); });
      };
      auto kov = [&] {
        a_kov = a0;
        return timed([&] {
          vrenk_pdgetrf_(&n, &n, a_kov.data(), &one, &one, desc, p_kov.data(), &info_kov,
                         work.data());
        });
      };
      auto tun = [&] {
        std::copy(a0.begin(), a0.end(), a_tuned);
        return timed([&] {
          kov_new_pdgetrf_(&n, &n, a_tuned, &one, &one, desc, p_tuned.data(), &info_tuned, &id);
        });
      };
      std::vector<double> tr, tk, tt;
      for (int r = 0; r <= reps; ++r) {
        const double x = ref(), y = kov(), z = tuned ? tun() : 0;
        if (r > 0) tr.push_back(x), tk.push_back(y), tt.push_back(z);
      }
      // Checks on the last results of each side.
      if (rep.corrupt()) a_kov[0] += 1, a_tuned[0] += 1;
      double s2[3] = {0, 0, 0};
      int pdiff[2] = {0, 0};
      for (size_t i = 0; i < local; ++i) {
        s2[0] += (a_kov[i] - a_ref[i]) * (a_kov[i] - a_ref[i]);
        if (tuned) s2[1] += (a_tuned[i] - a_ref[i]) * (a_tuned[i] - a_ref[i]);
        s2[2] += a_ref[i] * a_ref[i];
      }
      for (int i = 0; i < lr; ++i) {
        pdiff[0] += p_kov[i] != p_ref[i];
        if (tuned) pdiff[1] += p_tuned[i] != p_ref[i];
      }
      MPI_Allreduce(MPI_IN_PLACE, s2, 3, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
      MPI_Allreduce(MPI_IN_PLACE, pdiff, 2, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
      rep.check(info_ref == 0 && info_kov == 0 && info_tuned == 0, "INFO 0 on every side");
      rep.check(pdiff[0] == 0 && std::sqrt(s2[0] / s2[2]) < 1e-10,
                "vrenk_pdgetrf_ factors and pivots equal pdgetrf_'s");
      rep.check(pdiff[1] == 0 && std::sqrt(s2[1] / s2[2]) < 1e-10,
                "kov_new_pdgetrf_ factors and pivots equal pdgetrf_'s");

      const double flops = 2.0 / 3.0 * double(n) * n * n;
      const double t_ref = median(tr), t_kov = median(tk), t_tun = median(tt);
      auto frac = [&](double t) { return flops / t / peak; };
      std::string cfg = bench::fmt("N=%d, block %d, 2 x 2 grid, median of %d", n, nb, reps);
      rep.line({cfg + bench::fmt(" (peak fraction %.2f vs %.2f)", frac(t_kov), frac(t_ref)),
                "vrenk_pdgetrf_", t_kov, "pdgetrf_", t_ref, "GFlop/s (2/3 N^3)", flops * 1e-9});
      if (tuned)
        rep.line({cfg + bench::fmt(" (peak fraction %.2f vs %.2f)", frac(t_tun), frac(t_ref)),
                  "kov_new_pdgetrf_", t_tun, "pdgetrf_", t_ref, "GFlop/s (2/3 N^3)",
                  flops * 1e-9});

      if (phases) {
        // The interchanges alone: every panel's pivots of the factorisation
        // above applied to the original matrix, once in one exchange per
        // pair of process rows and once row by row with pdlaswp_, on the
        // columns left and right of each panel as the loop does; the two
        // results must agree bit for bit.
        // Later panels overwrite a process row's copy of earlier panels'
        // pivots where it holds none of their rows, so each panel's pivots
        // are taken from the global vector (the owners' entries) into a
        // scratch array at this process's local index of the panel's row.
        std::vector<int> global_piv(size_t(n), 0), piv(size_t(lr + nb), 0);
        if (mycol == 0)
          for (int li = 0; li < lr; ++li)
            global_piv[size_t((li / nb * nprow + myrow) * nb + li % nb)] = p_kov[size_t(li)];
        MPI_Allreduce(MPI_IN_PLACE, global_piv.data(), n, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
        std::vector<double> a_one(a0), a_row(a0);
        auto all_panels = [&](auto &&apply) {
          for (int j = 1; j <= n; j += nb) {
            const int jb = std::min(nb, n - j + 1);
            int before = j - 1;
            const int iia = numroc_(&before, &nb, &myrow, &zero, &nprow) + 1;
            std::copy_n(global_piv.begin() + (j - 1), jb, piv.begin() + (iia - 1));
            apply(j, j + jb - 1, kov::lu::ColumnRange{1, j - 1},
                  kov::lu::ColumnRange{j + jb, n - j - jb + 1});
          }
        };
        std::vector<double> scratch;
        const double t_one = timed([&] {
          all_panels([&](int k1, int k2, kov::lu::ColumnRange l, kov::lu::ColumnRange r) {
            const kov::lu::ColumnRange both[2] = {l, r};
            kov::lu::exchange_rows(a_one.data(), desc, k1, k2, piv.data(), both, 2, scratch);
          });
        });
        const double t_row = timed([&] {
          all_panels([&](int k1, int k2, kov::lu::ColumnRange l, kov::lu::ColumnRange r) {
            for (const kov::lu::ColumnRange &c : {l, r})
              if (c.n > 0)
                kov::la::plaswp("Forward", "Rows", &c.n, a_row.data(), &one, &c.j, desc, &k1, &k2,
                                piv.data());
          });
        });
        int same = a_one == a_row;
        MPI_Allreduce(MPI_IN_PLACE, &same, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
        if (!same) rep.check(false, "one exchange per panel equals pdlaswp_ row by row");
        if (me == 0)
          notes.push_back(bench::fmt("  interchanges alone, N=%d, block %d, all panels: one "
                                     "exchange per pair of process rows %.3f s, pdlaswp_ row by "
                                     "row %.3f s (ratio %.3f)",
                                     n, nb, t_one, t_row, t_one / t_row));
        auto phase_run = [&](bool tuned_side) {
          kov::lu::LuPhaseTimes pt;
          kov::lu::lu_phase_times() = &pt;
          const double total = tuned_side ? tun() : kov();
          kov::lu::lu_phase_times() = nullptr;
          // The spread of the update over the processes: the work a process
          // does beyond its column partner's is waited for in the next
          // interchanges.
          double lo = pt.update, hi = pt.update;
          MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
          MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
          if (me == 0)
            notes.push_back(bench::fmt(
                "  phases of %s, N=%d, block %d (process 0, s): total %.3f | panel %.3f | "
                "interchanges %.3f (of which waiting for the other process row %.3f) | panel "
                "broadcast %.3f | block-row solve %.3f | update %.3f (over the processes %.3f .. "
                "%.3f) | combine %.3f",
                tuned_side ? "kov_new_pdgetrf_" : "vrenk_pdgetrf_", n, nb, total, pt.panel,
                pt.swap, pt.swap_wait, pt.copy, pt.solve, pt.update, lo, hi, pt.combine));
        };
        phase_run(false);
        if (tuned) phase_run(true);
        // The generic kernel's loop without look-ahead, once more on the
        // same matrix: the same pivots, and its time beside the kernel's.
        {
          std::vector<double> a_plain(a0);
          std::vector<int> p_plain(p_ref.size());
          int info_plain = 0;
          kov::lu::GenericSteps<double> plain{work.data()};
          const double t_plain = timed([&] {
            kov::lu::getrf_loop<double>(&n, &n, a_plain.data(), &one, &one, desc, p_plain.data(),
                                        &info_plain, plain);
          });
          const double t_ahead = kov();
          int differ = 0;
          for (int i = 0; i < lr; ++i) differ += p_plain[size_t(i)] != p_kov[size_t(i)];
          MPI_Allreduce(MPI_IN_PLACE, &differ, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
          if (differ != 0 || info_plain != 0)
            rep.check(false, "the loop without look-ahead gives the kernel's pivots");
          if (me == 0)
            notes.push_back(bench::fmt("  vrenk_pdgetrf_ loop without look-ahead, N=%d, block %d: "
                                       "%.3f s; with it %.3f s (ratio %.3f)",
                                       n, nb, t_plain, t_ahead, t_ahead / t_plain));
        }
      }
      VRENK_i_remove_lu_setup(id);
      std::free(a_tuned);
    }
  if (me == 0)
    notes.push_back(bench::fmt("  P x single-core dgemm_ peak (best of 2000^3, all processes at once): "
                               "%.2f GFlop/s",
                               peak * 1e-9));
  const int status = rep.finish();
  if (me == 0 && status == 0)
    for (const std::string &l : notes) std::printf("%s\n", l.c_str());
  Cblacs_gridexit(ctxt);
  Cblacs_exit(0);
  return status;
}
