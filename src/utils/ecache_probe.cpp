// Measures the external cache size: the time per access of growing working
// sets jumps once a set no longer fits in the cache.
#include <cstdio>
#include <cstdlib>

#include "platform.h"
#include "vrenk_sysinfo.h"

namespace {

// Estimates the external cache size by timing strided sums over growing working sets. Four
// reference sets below the smallest candidate give a baseline, then one set slightly above each
// candidate follows. The first candidate whose time per element exceeds 1.5 times the running
// average is the answer, or -1 if none does. The closing 0 ends this ascending list.
constexpr int ecache_sizes[] = {524288, 1048576, 2097152, 4194304, 8388608, 0};

struct Probe {
  int size;     // bytes
  int nominal;  // cache size the set tests, 0 for the reference sets
  int nelem;
  int passes;
  int64_t elapsed;  // nanoseconds
  double per_element;
};

// Sums every 64th element (one per 256 bytes: a new cache line each time).
int sweep(const int *buf, int nelem) {
  int sum = 0;
  for (int i = 0; i < nelem; i += 64) sum += buf[i];
  return sum;
}

}  // namespace

extern "C" int KOV_get_ecachesize(void) {
  // Here (524288 - 200000) / 3 = 108096, so the reference sets run from 100000 to 424288 bytes.
  const int step = (ecache_sizes[0] - 200000) / 3;
  if (step <= 0) {
    std::printf("internal error: ecache_sizes[0] (%d) is too small\n", ecache_sizes[0]);
    return -1;
  }
  int ntable = 0;
  while (ecache_sizes[ntable]) ++ntable;
  const int nprobes = 4 + ntable;
  Probe *probes = static_cast<Probe *>(std::malloc(sizeof(Probe) * nprobes));
  if (!probes) {
    std::printf("malloc error in %s:%d\n", "kov_ecachesize", 286);
    return -1;
  }
  for (int k = 0; k < nprobes; ++k) probes[k] = Probe{0, 0, 0, 0, 0, 0.0};
  for (int k = 0; k < 4; ++k) probes[k].size = 100000 + k * step;
  for (int t = 0; t < ntable; ++t) {
    int e = ecache_sizes[t], next = ecache_sizes[t + 1];
    // A fifth above the candidate overflows a cache of that size: 524288 gives 629145. If that
    // passed the next candidate, the midpoint would be used.
    int size = e + e / 5;
    if (next > 0 && size > next) size = (e + next) / 2;
    probes[4 + t].size = size;
    probes[4 + t].nominal = e;
  }
  int largest = 0;
  for (int k = 0; k < nprobes; ++k) {
    Probe &p = probes[k];
    p.nelem = p.size / 4;
    // Passes shrink as sets grow, keeping the total work similar: 25000 elements get about 192
    // passes, and large sets at least 16.
    p.passes = static_cast<int>(300.0 * 0.001 * 16 * 1000000.0 / p.nelem);
    if (p.passes < 16) p.passes = 16;
    if (p.nelem > largest) largest = p.nelem;
  }
  void *mem = nullptr;
  if (posix_memalign(&mem, 64, sizeof(int) * static_cast<size_t>(largest)) != 0) {
    std::printf("memalign error in %s:%d, worklen = %d\n", "kov_ecachesize", 179, largest);
    std::free(probes);
    return -1;
  }
  int *buf = static_cast<int *>(mem);
  int filled = 0, sum = 0;
  for (int k = 0; k < nprobes; ++k) {
    Probe &p = probes[k];
    for (int i = filled; i < p.nelem; ++i) buf[i] = 1;
    filled = p.nelem > filled ? p.nelem : filled;
    // This untimed sweep loads the set into the cache before timing starts.
    sum = sweep(buf, p.nelem);
    hrtime_t t0 = gethrtime();
    for (int r = 0; r < p.passes; ++r) sum += sweep(buf, p.nelem);
    hrtime_t t1 = gethrtime();
    p.elapsed = t1 - t0;
    p.per_element = static_cast<double>(p.elapsed) / (static_cast<double>(p.nelem) * p.passes);
  }
  int answer = -1;
  double total = 0.0;
  int counted = 0;
  // The first set stays out of the average. With an average of 2.0, a candidate measuring 3.4
  // exceeds 3.0 and is returned.
  for (int i = 1; i < nprobes; ++i) {
    const Probe &p = probes[i];
    if (p.nominal > 0 && counted > 0 && p.per_element > 1.5 * (total / counted)) {
      answer = p.nominal;
      break;
    }
    total += p.per_element;
    ++counted;
  }
  std::free(mem);
  std::free(probes);
  // The buffer holds ones, so the sum must be positive; testing it also keeps the timed sweeps
  // from being optimised away.
  if (sum <= 0) {
    std::printf("internal error in %s:%d\n", "kov_ecachesize", 231);
    return -1;
  }
  return answer;
}
