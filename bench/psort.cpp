// The parallel sort on uniform int64 keys, n per process in a block
// layout, on 8 processes:
//   - the bucket exchange of the sample sort (VRENK_i_recv_buffers on the
//     buckets the sort's own sampling, splitters and split make) against
//     one MPI_Alltoallv moving the same bytes between the same pairs from
//     the same bucket buffer; checked first: both deliver the same bytes;
//   - the whole KOV_sort against std::sort of all the keys on one process;
//     checked first: every process's run ascending, the runs in order
//     across processes, the keys' sum and xor unchanged;
//   - the largest bucket over the mean bucket (process 0 draws its whole
//     sample from its first key, its random state starting at 0).
//
// usage: psort [keys per process] [repetitions]   (defaults 10000000 and 3)
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_proc_grid.h"
#include "vrenk_psort.h"
#include "vrenk_types.h"

namespace {

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

int64_t key_of(long global) { return static_cast<int64_t>(mix(static_cast<uint64_t>(global))); }

constexpr int kSamples = 256;

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: psort [keys per process] [repetitions]   (defaults 10000000 and 3)");
  const long n = args.get(1, 10000000L, 16, 100000000L);
  const int reps = static_cast<int>(args.get(2, 3L, 1, 100));
  int rank, nprocs;
  if (const int status = bench::start(args, rank, nprocs, 8, "psort")) return status;
  bench::Report rep("psort");
  const long N = n * nprocs;
  int ext[1] = {static_cast<int>(N)};
  KOV_array_t a = nullptr;
  rep.check(KOV_declare(&a, 1, ext, KOV_TYPE_INT8, nullptr, KOV_USE_MALLOC) == 0, "declaration");
  auto *d = static_cast<VRENK_descriptor_p>(a);
  auto *x = static_cast<int64_t *>(d->local_data_address);
  const long local = d->subgrid_sizes[0], first = static_cast<long>(rank) * d->block_sizes[0];
  auto refill = [&] {
    for (long i = 0; i < local; ++i) x[i] = key_of(first + i);
  };
  refill();
  const std::string config = bench::fmt("%d processes, %ld int64 keys each, %d repetitions", nprocs, n, reps);

  // The buckets of the sample sort: its sample draw, its splitters from
  // the sorted samples of all processes, its split.
  std::vector<int64_t> mine(kSamples), all(static_cast<size_t>(kSamples) * nprocs), splitters(nprocs - 1);
  kov_i_pick_random_sample(rank, local, x, kSamples, mine.data(), KOV_TYPE_INT8);
  MPI_Allgather(mine.data(), kSamples, MPI_INT64_T, all.data(), kSamples, MPI_INT64_T, MPI_COMM_WORLD);
  std::sort(all.begin(), all.end());
  kov_i_sort_extract_splitters(all.data(), splitters.data(), KOV_TYPE_INT8, static_cast<int64_t>(all.size()),
                               nprocs, kSamples);
  spackets_s *p = VRENK_i_split_data(local, x, nprocs - 1, splitters.data(), KOV_TYPE_INT8, nullptr, 0, 0);

  // The same pairs and bytes through one all-to-all.
  std::vector<int> scount(nprocs), sdisp(nprocs), rcount(nprocs), rdisp(nprocs);
  for (int j = 0; j < nprocs; ++j) {
    scount[j] = static_cast<int>(p->elements[j] * 8);
    sdisp[j] = static_cast<int>((p->data[j] - p->key_store));
  }
  MPI_Alltoall(scount.data(), 1, MPI_INT, rcount.data(), 1, MPI_INT, MPI_COMM_WORLD);
  long received = 0;
  for (int j = 0; j < nprocs; ++j) {
    rdisp[j] = static_cast<int>(received);
    received += rcount[j];
  }
  std::vector<char> peer_out(static_cast<size_t>(received) + 8);
  auto alltoallv = [&] {
    MPI_Alltoallv(p->key_store, scount.data(), sdisp.data(), MPI_BYTE, peer_out.data(), rcount.data(),
                  rdisp.data(), MPI_BYTE, MPI_COMM_WORLD);
  };
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(d);
  int64_t bytes = 0;
  void *got = nullptr;
  auto exchange = [&] {
    std::free(got);
    int32_t *none = nullptr;
    got = VRENK_i_recv_buffers(p, comm, &bytes, 0, &none, 0);
  };
  const double t_exchange = bench::best_of(reps, exchange);
  const double t_alltoallv = bench::best_of(reps, alltoallv);
  if (rep.corrupt() && bytes > 0) static_cast<char *>(got)[0] ^= 1;
  rep.check(bytes == received && std::memcmp(got, peer_out.data(), static_cast<size_t>(bytes)) == 0,
            "the bucket exchange delivers the bytes of MPI_Alltoallv");
  std::free(got);
  long total_bytes = 0;
  MPI_Allreduce(&received, &total_bytes, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  rep.line({config, "bucket exchange", t_exchange, "MPI_Alltoallv", t_alltoallv, "GB/s moved",
            1e-9 * static_cast<double>(total_bytes)});
  long largest = received;
  MPI_Allreduce(MPI_IN_PLACE, &largest, 1, MPI_LONG, MPI_MAX, MPI_COMM_WORLD);
  const double spread = static_cast<double>(largest) / (static_cast<double>(total_bytes) / nprocs);
  VRENK_i_free_spackets(p);

  // The whole sort, refilled before every run.
  uint64_t sum = 0, xr = 0;
  for (long i = 0; i < local; ++i) sum += static_cast<uint64_t>(x[i]), xr ^= static_cast<uint64_t>(x[i]);
  int rc = 0;
  double t_sort = 1e30;
  for (int r = 0; r <= reps; ++r) {
    refill();
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    rc |= KOV_sort(a);
    const double t = bench::max_over_ranks(MPI_Wtime() - t0);
    if (r > 0) t_sort = std::min(t_sort, t);
  }
  if (rep.corrupt() && local > 1) std::swap(x[0], x[local - 1]);
  uint64_t sum2 = 0, xr2 = 0;
  bool ascending = true;
  for (long i = 0; i < local; ++i) {
    sum2 += static_cast<uint64_t>(x[i]);
    xr2 ^= static_cast<uint64_t>(x[i]);
    if (i > 0 && x[i - 1] > x[i]) ascending = false;
  }
  // Each run no smaller than the one before it.
  int64_t edge[2] = {local > 0 ? x[0] : INT64_MAX, local > 0 ? x[local - 1] : INT64_MIN};
  std::vector<int64_t> edges(2 * static_cast<size_t>(nprocs));
  MPI_Allgather(edge, 2, MPI_INT64_T, edges.data(), 2, MPI_INT64_T, MPI_COMM_WORLD);
  for (int q = 1; q < nprocs; ++q) ascending = ascending && edges[2 * q] >= edges[2 * q - 1];
  uint64_t sums[2] = {sum, sum2}, xors[2] = {xr, xr2};
  MPI_Allreduce(MPI_IN_PLACE, sums, 2, MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, xors, 2, MPI_UINT64_T, MPI_BXOR, MPI_COMM_WORLD);
  rep.check(rc == 0 && ascending && sums[0] == sums[1] && xors[0] == xors[1],
            "KOV_sort leaves every key, in ascending order");

  // std::sort of all the keys on process 0.
  double t_std = 1e30;
  std::vector<int64_t> whole;
  for (int r = 0; r < reps; ++r) {
    if (rank == 0) {
      whole.resize(static_cast<size_t>(N));
      for (long i = 0; i < N; ++i) whole[i] = key_of(i);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    if (rank == 0) std::sort(whole.begin(), whole.end());
    t_std = std::min(t_std, bench::max_over_ranks(MPI_Wtime() - t0));
  }
  if (rank == 0) rep.check(std::is_sorted(whole.begin(), whole.end()), "std::sort");
  rep.line({config, "KOV_sort", t_sort, "std::sort on one process", t_std, "Mkeys/s", 1e-6 * static_cast<double>(N)});
  rep.line({config + bench::fmt(", largest bucket / mean bucket %.3f", spread), "bucket exchange", t_exchange,
            nullptr, 0, "GB/s moved", 1e-9 * static_cast<double>(total_bytes)});
  KOV_free(&a);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
