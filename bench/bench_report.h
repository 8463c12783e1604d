// Command line and report shared by the benchmarks.
//
// A benchmark reads its sizes with Args (positional integers with
// defaults; anything else prints the usage text), records its checks with
// Report::check as it goes (no communication), queues one line per
// comparison with Report::line, and ends with Report::finish. finish is
// collective: when every check passed on every process, rank 0 prints the
// lines; otherwise it prints "FAILED: <check>" for each check that failed
// on any process and no time at all. Every process returns finish's value
// from main, so a failed check fails the job.
//
// The line of one comparison, library first, then its peer on the same
// data in the same run:
//
//   <bench>: <configuration> | <kov call> <t_kov> s, <peer call> <t_peer> s
//     | <rate name> <kov rate> vs <peer rate> | t_kov/t_peer <ratio>
//
// (one line in the output). A ratio below 1 means the library is faster.
// The rate is a named amount of work per call (bytes, flops, calls)
// divided by each side's time.
//
// BENCH_CORRUPT set in the environment makes Report::corrupt true on the
// last process: the benchmark then spoils that process's copy of the
// library's result after timing it, and its checks must catch it.
#pragma once

#include <mpi.h>
#include <kov/kov-c.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// printf into a std::string, for configuration texts.
[[gnu::format(printf, 1, 2)]] inline std::string fmt(const char *format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// The largest difference of x from the reference y, relative to y's
// largest magnitude; for a benchmark's checks.
inline double worst_relative(const double *x, const double *y, long n) {
  double worst = 0, scale = 0;
  for (long i = 0; i < n; ++i) {
    worst = std::max(worst, std::abs(x[i] - y[i]));
    scale = std::max(scale, std::abs(y[i]));
  }
  return worst / std::max(scale, 1e-300);
}

// Positional integer arguments, read in order with get. A value that is
// not an integer or lies outside its range, an argument beyond the last one
// read, or -h / --help makes ok false.
class Args {
 public:
  Args(int argc, char **argv, const char *usage) : argc_(argc), argv_(argv), usage_(usage) {}

  long get(int i, long fallback, long lo, long hi = LONG_MAX) {
    if (i > used_) used_ = i;
    if (i >= argc_) return fallback;
    char *end = nullptr;
    const long v = std::strtol(argv_[i], &end, 10);
    if (end == argv_[i] || *end != '\0' || v < lo || v > hi) {
      bad_ = true;
      return fallback;
    }
    return v;
  }

  // Also rejects the run when extra (a condition of the benchmark, such as
  // its process count) is false. Prints the usage on rank's stderr when it
  // is 0.
  bool ok(int rank, bool extra = true) const {
    const bool good = !bad_ && argc_ - 1 <= used_ && extra;
    if (!good && rank == 0) std::fprintf(stderr, "%s\n", usage_);
    return good;
  }

 private:
  int argc_;
  char **argv_;
  const char *usage_;
  int used_ = 0;
  bool bad_ = false;
};

// Starts the library and reads this process's rank and the process count.
// Returns 0 to go on, or the program's exit status: 1 when the library does
// not start, 2 (after the usage line) for bad arguments.
inline int start(Args &args, int &rank, int &nprocs) {
  if (KOV_init() != 0) return 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &nprocs);
  if (!args.ok(rank)) {
    KOV_exit();
    return 2;
  }
  return 0;
}

// The same for a benchmark that runs on exactly `required` processes; on
// any other count it says so and answers 2.
inline int start(Args &args, int &rank, int &nprocs, int required, const char *name) {
  if (const int status = start(args, rank, nprocs)) return status;
  if (nprocs == required) return 0;
  if (rank == 0) std::fprintf(stderr, "%s runs on %d processes\n", name, required);
  KOV_exit();
  return 2;
}

struct Line {
  std::string config;
  const char *kov;   // the library's call
  double t_kov;      // its seconds per call, the slowest process's
  const char *peer;  // the call it is compared with; null when the peer
                     // runs as a program of its own (pdgetrf_blacs)
  double t_peer;
  const char *rate;  // what the rate counts, with its unit
  double amount;     // that count per call
};

class Report {
 public:
  // name starts every line; MPI must be running.
  explicit Report(const char *name) : name_(name) {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    const char *c = std::getenv("BENCH_CORRUPT");
    corrupt_ = c && *c && rank_ == size_ - 1;
  }

  bool corrupt() const { return corrupt_; }

  void check(bool cond, const char *what) {
    if (cond) return;
    for (const std::string &f : failed_)
      if (f == what) return;
    failed_.emplace_back(what);
  }

  void line(Line l) { lines_.push_back(std::move(l)); }

  // Collective. Returns the exit status: 0 when every check passed.
  int finish() {
    std::string mine;
    for (const std::string &f : failed_) mine += f + '\n';
    int len = static_cast<int>(mine.size());
    std::vector<int> lens(rank_ == 0 ? size_ : 0), offs(lens.size());
    MPI_Gather(&len, 1, MPI_INT, lens.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (size_t p = 0; p < lens.size(); ++p) offs[p] = total, total += lens[p];
    std::string all(total, '\0');
    MPI_Gatherv(mine.data(), len, MPI_CHAR, all.data(), lens.data(), offs.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    MPI_Bcast(&total, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (rank_ == 0) {
      if (total > 0) {
        // Each failed check once, with the number of processes that saw it.
        std::vector<std::pair<std::string, int>> seen;
        for (size_t at = 0; at < all.size();) {
          const size_t nl = all.find('\n', at);
          const std::string what = all.substr(at, nl - at);
          at = nl + 1;
          bool known = false;
          for (auto &s : seen)
            if (s.first == what) ++s.second, known = true;
          if (!known) seen.emplace_back(what, 1);
        }
        for (const auto &s : seen)
          std::printf("FAILED: %s (on %d of %d processes)\n", s.first.c_str(), s.second, size_);
      } else {
        for (const Line &l : lines_)
          if (!l.peer)
            std::printf("%s: %s | %s %.4g s | %s %.4g\n", name_, l.config.c_str(), l.kov, l.t_kov, l.rate,
                        l.amount / l.t_kov);
          else
            std::printf("%s: %s | %s %.4g s, %s %.4g s | %s %.4g vs %.4g | t_kov/t_peer %.3f\n", name_,
                      l.config.c_str(), l.kov, l.t_kov, l.peer, l.t_peer, l.rate, l.amount / l.t_kov,
                      l.amount / l.t_peer, l.t_kov / l.t_peer);
      }
      std::fflush(stdout);
    }
    return total > 0 ? 1 : 0;
  }

 private:
  const char *name_;
  int rank_ = 0, size_ = 1;
  bool corrupt_ = false;
  std::vector<std::string> failed_;
  std::vector<Line> lines_;
};

}  // namespace bench
