// Sparse matrix files and random sparse matrices against plain peers on
// the same data, in one run on 4 processes:
//   read   KOV_read_sparse of a COO file of nnz doubles, against one fread
//          of the file on the I/O process, strtol and strtod over its
//          bytes, and one MPI_Scatterv of the parsed entries in the same
//          blocks;
//   write  KOV_write_sparse of that matrix, against one MPI_Gatherv of the
//          entries, snprintf into one buffer and one fwrite;
//   rand   KOV_rand_sparse of an n x n kind-1 CSR matrix at the density,
//          against drawing as many positions with a serial 64-bit
//          generator, std::sort and std::unique on one process.
// The matrices are validated first: the entries each process read against
// their closed form, the written file byte for byte against the peer's,
// the random matrix's entry count and structure.
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <kov/kov-c.h>

#include "bench_report.h"
#include "bench_timing.h"
#include "sparse_desc.h"

namespace {

constexpr int kRows = 2000;  // entry k lies at (k mod kRows, k / kRows)

double value_of(long k) { return std::sin(0.001 * k) + 1.0 / (k + 3.0); }

struct Record {
  int32_t i, j;
  double v;
};

// The I/O process's whole text of the file the writer makes.
std::string text_of(const std::vector<Record> &all, int m, int n) {
  std::string t = "%% KOV_SPARSE_COO matrix double precision real \n";
  char buf[96];
  t += std::to_string(m) + " " + std::to_string(n) + " " + std::to_string(all.size()) + "\n";
  t.reserve(t.size() + all.size() * 40);
  for (const Record &r : all) {
    const int len = std::snprintf(buf, sizeof buf, "%d %d  %23.16e \n", r.i, r.j, r.v);
    t.append(buf, static_cast<size_t>(len));
  }
  return t;
}

std::string slurp(const std::string &file) {
  std::string t;
  if (std::FILE *f = std::fopen(file.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    t.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(t.data(), 1, t.size(), f) != t.size()) t.clear();
    std::fclose(f);
  }
  return t;
}

// The blocks of ceil(nnz / P) entries.
void blocks(int nnz, int P, std::vector<int> &counts, std::vector<int> &displs) {
  const int b = (nnz + P - 1) / P;
  counts.assign(P, 0);
  displs.assign(P, 0);
  for (int q = 0; q < P; ++q) {
    displs[q] = std::min(nnz, q * b);
    counts[q] = std::min(nnz, (q + 1) * b) - displs[q];
  }
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  bench::Args args(argc, argv,
                   "usage: sparse_files [nnz (1000000)] [reps (3)] [n (100000)] [density in 1e-6 (500)]");
  const int nnz = static_cast<int>(args.get(1, 1000000, 1, 100000000));
  const int reps = static_cast<int>(args.get(2, 3, 1, 1000));
  const int rn = static_cast<int>(args.get(3, 100000, 1, 10000000));
  const long dmicro = args.get(4, 500, 1, 1000000);
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P, 4, "sparse_files")) {
    MPI_Finalize();
    return status;
  }
  bench::Report report("sparse_files");
  const int m = kRows, n = (nnz + kRows - 1) / kRows;
  char dir[64] = "/tmp/kov_bench_sparse_XXXXXX";
  if (rank == 0 && !mkdtemp(dir)) dir[0] = '\0';
  MPI_Bcast(dir, sizeof dir, MPI_CHAR, 0, MPI_COMM_WORLD);
  const std::string in = std::string(dir) + "/in.txt", out = std::string(dir) + "/out.txt",
                    peer_out = std::string(dir) + "/peer.txt";
  std::vector<Record> all;
  if (rank == 0) {
    all.resize(nnz);
    for (int k = 0; k < nnz; ++k) all[k] = Record{k % m, k / m, value_of(k)};
    const std::string t = text_of(all, m, n);
    std::FILE *f = std::fopen(in.c_str(), "wb");
    if (f) {
      std::fwrite(t.data(), 1, t.size(), f);
      std::fclose(f);
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  std::vector<int> counts, displs;
  blocks(nnz, P, counts, displs);

  // Reading.
  KOV_array_t A = nullptr;
  int rc = KOV_read_sparse(&A, KOV_SPARSE_COO, m, n, nnz, KOV_TYPE_REAL8, in.c_str(), "ascii");
  report.check(rc == 0, "KOV_read_sparse answers 0");
  if (rc == 0) {
    const Sparse_index_t *l = static_cast<spdescCOO *>(static_cast<Sparse_desc_p>(A)->data)->local;
    if (report.corrupt() && l->nnz > 0) static_cast<double *>(l->values)[0] += 1;
    bool ok = l->nnz == counts[rank];
    for (int e = 0; ok && e < l->nnz; ++e) {
      const long k = displs[rank] + e;
      ok = l->index1[e] == k % m && l->index2[e] == k / m && static_cast<double *>(l->values)[e] == value_of(k);
    }
    report.check(ok, "every process holds its block of the file's entries");
  }
  const double t_read = bench::best_of(reps, [&] {
    KOV_array_t B = nullptr;
    KOV_read_sparse(&B, KOV_SPARSE_COO, m, n, nnz, KOV_TYPE_REAL8, in.c_str(), "ascii");
    KOV_free_sparse(&B);
  });
  std::vector<Record> mine(counts[rank]);
  MPI_Datatype rec;
  MPI_Type_contiguous(sizeof(Record), MPI_BYTE, &rec);
  MPI_Type_commit(&rec);
  auto peer_read = [&] {
    std::vector<Record> parsed;
    if (rank == 0) {
      const std::string t = slurp(in);
      const char *p = t.c_str();
      p = std::strchr(p, '\n') + 1;  // the header line
      char *end = nullptr;
      for (int c = 0; c < 3; ++c, p = end) std::strtol(p, &end, 10);
      parsed.resize(nnz);
      for (int k = 0; k < nnz; ++k) {
        parsed[k].i = static_cast<int32_t>(std::strtol(p, &end, 10));
        parsed[k].j = static_cast<int32_t>(std::strtol(end, &end, 10));
        parsed[k].v = std::strtod(end, &end);
        p = end;
      }
    }
    MPI_Scatterv(parsed.data(), counts.data(), displs.data(), rec, mine.data(), counts[rank], rec, 0,
                 MPI_COMM_WORLD);
  };
  const double t_read_peer = bench::best_of(reps, peer_read);
  report.check(mine.empty() || (mine[0].v == value_of(displs[rank])), "the peer's parse");
  report.line({bench::fmt("read COO, %d doubles", nnz), "KOV_read_sparse", t_read,
               "fread+strtod+MPI_Scatterv", t_read_peer, "entries/s", static_cast<double>(nnz)});

  // Writing.
  auto peer_write = [&] {
    std::vector<Record> got(rank == 0 ? nnz : 0);
    MPI_Gatherv(mine.data(), counts[rank], rec, got.data(), counts.data(), displs.data(), rec, 0, MPI_COMM_WORLD);
    if (rank == 0) {
      const std::string t = text_of(got, m, n);
      std::FILE *f = std::fopen(peer_out.c_str(), "wb");
      if (f) {
        std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
      }
    }
  };
  if (A) {
    rc = KOV_write_sparse(A, KOV_SPARSE_COO, out.c_str(), "ascii");
    report.check(rc == 0, "KOV_write_sparse answers 0");
    peer_write();
    int same = rank == 0 ? slurp(out) == slurp(peer_out) && !slurp(out).empty() : 1;
    MPI_Bcast(&same, 1, MPI_INT, 0, MPI_COMM_WORLD);
    report.check(same == 1, "the written file equals the peer's byte for byte");
    const double t_write = bench::best_of(reps, [&] { KOV_write_sparse(A, KOV_SPARSE_COO, out.c_str(), "ascii"); });
    const double t_write_peer = bench::best_of(reps, peer_write);
    report.line({bench::fmt("write COO, %d doubles", nnz), "KOV_write_sparse", t_write,
                 "MPI_Gatherv+snprintf+fwrite", t_write_peer, "entries/s", static_cast<double>(nnz)});
    KOV_free_sparse(&A);
  }

  // Random matrices.
  const float density = static_cast<float>(dmicro * 1e-6);
  const long draws = static_cast<long>(static_cast<float>(static_cast<long>(rn) * rn) * density);
  KOV_array_t R = nullptr;
  rc = KOV_rand_sparse(&R, KOV_SPARSE_CSR, KOV_SPARSE_RAND, rn, rn, density, KOV_TYPE_REAL8, 7, nullptr, nullptr);
  report.check(rc == 0, "KOV_rand_sparse answers 0");
  if (rc == 0) {
    Sparse_desc_p s = static_cast<Sparse_desc_p>(R);
    const long expect = std::max<long>(draws, rn);
    // The draws are single-precision numbers (24 bits), so beyond 2^24
    // positions they collide more often than uniform 64-bit draws would;
    // still most of them are distinct.
    report.check(s->nnz <= expect && s->nnz >= expect / 2, "the random matrix holds the distinct draws");
    const Sparse_index_t *l = static_cast<spdescCSR *>(s->data)->local;
    bool ok = l->index1[0] == 0 && l->index1[l->m] == l->nnz;
    for (int i = 0; ok && i < l->m; ++i)
      for (int k = l->index1[i]; ok && k < l->index1[i + 1]; ++k)
        ok = l->index2[k] >= 0 && l->index2[k] < rn && (k == l->index1[i] || l->index2[k] > l->index2[k - 1]);
    report.check(ok, "the random matrix's rows are sorted and in range");
    KOV_free_sparse(&R);
  }
  const double t_rand = bench::best_of(reps, [&] {
    KOV_array_t B = nullptr;
    KOV_rand_sparse(&B, KOV_SPARSE_CSR, KOV_SPARSE_RAND, rn, rn, density, KOV_TYPE_REAL8, 7, nullptr, nullptr);
    KOV_free_sparse(&B);
  });
  long distinct = 0;
  const double t_rand_peer = bench::best_of(reps, [&] {
    if (rank != 0) return;
    std::mt19937_64 g(7);
    const uint64_t N = static_cast<uint64_t>(rn) * rn;
    std::vector<int64_t> p(static_cast<size_t>(std::max<long>(draws, rn)));
    for (int64_t &x : p) x = static_cast<int64_t>(g() % N);
    std::sort(p.begin(), p.end());
    distinct = std::unique(p.begin(), p.end()) - p.begin();
  });
  if (rank == 0) report.check(distinct > 0, "the peer's distinct positions");
  report.line({bench::fmt("rand CSR %d x %d, density %.1e", rn, rn, static_cast<double>(density)),
               "KOV_rand_sparse", t_rand, "mt19937_64+std::sort+unique", t_rand_peer, "draws/s",
               static_cast<double>(draws)});

  MPI_Type_free(&rec);
  MPI_Barrier(MPI_COMM_WORLD);
  if (rank == 0) {
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(peer_out.c_str());
    rmdir(dir);
  }
  const int status = report.finish();
  KOV_exit();
  MPI_Finalize();
  return status;
}
