// A full-array section copy through the section transfer against
// KOV_copy_array between the same two layouts: a square double matrix
// from a 2x4 grid with block 64 to a 4x2 grid with block 128.
//
// usage: mpiexec -n 8 section_copy [n] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_timing.h"

using bench::best_of;

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np != 8 || n < 1 || reps < 1) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 8 %s [n] [repetitions]\n", argv[0]);
    KOV_exit();
    return 2;
  }
  int sa[2] = {2, 4}, sb[2] = {4, 2}, ext[2] = {n, n}, ba[2] = {64, 64}, bb[2] = {128, 128};
  KOV_pgrid_t ga, gb;
  KOV_set_process_grid(&ga, 2, VRENK_MAJOR_COLUMN, sa, 0, nullptr);
  KOV_set_process_grid(&gb, 2, VRENK_MAJOR_COLUMN, sb, 0, nullptr);
  KOV_array_t a, b, c;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, ba, nullptr, nullptr, ga, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  KOV_declare_detailed(&c, nullptr, 2, ext, KOV_TYPE_REAL8, bb, nullptr, nullptr, gb, KOV_USE_MALLOC);
  int desc[9], type;
  void *pa, *pb, *pc;
  KOV_to_ScaLAPACK_desc(a, desc, &type, &pa);
  int la0, la1, lb0, lb1;
  KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &la0);
  KOV_get_attribute(a, KOV_SGRID_SIZE, 1, &la1);
  KOV_get_attribute(b, KOV_SGRID_SIZE, 0, &lb0);
  KOV_get_attribute(b, KOV_SGRID_SIZE, 1, &lb1);
  for (long k = 0; k < static_cast<long>(la0) * la1; ++k) static_cast<double *>(pa)[k] = k % 977 + me;
  KOV_to_ScaLAPACK_desc(b, desc, &type, &pb);
  KOV_to_ScaLAPACK_desc(c, desc, &type, &pc);
  int lo[2] = {0, 0}, hi[2] = {n - 1, n - 1}, st[2] = {1, 1};
  int failures = 0;
  const double t_sec = best_of(reps, [&] { failures += KOV_copy_array_detailed(a, b, lo, hi, st, lo, hi, st, nullptr) != 0; });
  const double t_copy = best_of(reps, [&] { failures += KOV_copy_array(a, c) != 0; });
  long differ = std::memcmp(pb, pc, sizeof(double) * lb0 * lb1) != 0;
  MPI_Allreduce(MPI_IN_PLACE, &differ, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  if (me == 0) {
    std::printf("%dx%d double, 2x4 block 64 -> 4x2 block 128, 8 processes, best of %d\n", n, n, reps);
    std::printf("  KOV_copy_array_detailed (whole array) %8.4f s\n", t_sec);
    std::printf("  KOV_copy_array                        %8.4f s   ratio %.2f\n", t_copy, t_sec / t_copy);
    std::printf("  results %s, %d failed calls\n", differ ? "DIFFER" : "agree", failures);
  }
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  KOV_free_process_grid(&ga);
  KOV_free_process_grid(&gb);
  KOV_exit();
  return differ || failures ? 1 : 0;
}
