// Illegal arguments of the LU kernels, one per run: the kernel reports the
// argument number under its name and the calling process ends.
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "getrf_support.h"
#include "lu_support.h"
#include "vrenk_lu_getrf.h"

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  std::string c = argc > 1 ? argv[1] : "";
  {
    int np = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &np);
    gtest_lu::Grid g(1, np);
    int m = 8, n = 8, ia = 1, ja = 1, info = 0;
    gtest_lu::Dist<double> a(g, 16, 16, 4);
    if (c.ends_with(".ia")) ia = 2;
    if (c.ends_with(".ja")) ja = 3;
    if (c.ends_with(".blocks")) a.desc[5] = 8;
    std::vector<int> piv(64);
    std::vector<double> w(4096);
    if (c.rfind("pdgetrf.", 0) == 0)
      vrenk_pdgetrf_(&m, &n, a.v.data(), &ia, &ja, a.desc, piv.data(), &info, w.data());
    if (c.rfind("pzgetrf.", 0) == 0)
      vrenk_pzgetrf_(&m, &n, reinterpret_cast<KOV_cmpx16 *>(w.data()), &ia, &ja, a.desc,
                     piv.data(), &info, reinterpret_cast<KOV_cmpx16 *>(w.data() + 2048));
  }
  // Reaching this line is the failure: every case must end the process.
  return lutest::returned_from(c);
}
