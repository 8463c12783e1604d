// Median timing and peak resident size for the mover benchmarks: one
// untimed warm-up call, then reps runs, each started together after a
// barrier and timed by its slowest process; the median run counts.
#pragma once

#include <mpi.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace bench {

// One run of f, all processes started together; the slowest process's
// time.
template <class F>
double timed(F &&f) {
  MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  f();
  double dt = MPI_Wtime() - t0;
  MPI_Allreduce(MPI_IN_PLACE, &dt, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return dt;
}

// The same after prepare, which is not timed.
template <class P, class F>
double timed_once(P &&prepare, F &&f) {
  prepare();
  return timed(f);
}

inline double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

// Median of reps runs of f, each after prepare (untimed), all processes
// started together; a first untimed run warms up. Each run's time is the
// slowest process's.
template <class P, class F>
double median_prepared(int reps, P &&prepare, F &&f) {
  prepare();
  f();
  std::vector<double> t;
  for (int r = 0; r < reps; ++r) t.push_back(timed_once(prepare, f));
  return median(t);
}

template <class F>
double median_of(int reps, F &&f) {
  return median_prepared(
      reps, [] {}, f);
}

// Medians of reps runs each of f and g taken in turn (which goes first
// alternates), so that both meet the same load on a shared machine; one
// untimed warm-up run of each first.
struct MedianPair {
  double first = 0, second = 0;
};
template <class F, class G>
MedianPair interleaved_medians(int reps, F &&f, G &&g) {
  f();
  g();
  std::vector<double> tf, tg;
  for (int r = 0; r < reps; ++r) {
    if (r % 2 == 0) {
      tf.push_back(timed(f));
      tg.push_back(timed(g));
    } else {
      tg.push_back(timed(g));
      tf.push_back(timed(f));
    }
  }
  return {median(tf), median(tg)};
}

// The process's peak resident size so far, in bytes (getrusage ru_maxrss).
inline long peak_rss() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

}  // namespace bench
