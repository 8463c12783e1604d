// A 64-bit-length axis kernel called while the platform routines with
// 64-bit lengths are absent: an internal error ends the program before
// anything runs.
#include <mpi.h>

#include <cstdio>
#include <vector>

#include "vrenk_fft_kernels.h"
#include "vrenk_fftpack.h"

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const bool single = argc > 1 && argv[1][0] == 'c';
  const int d1 = 4, d2 = 3, d3 = 2, sel = 0, iflag = 1;
  std::vector<KOV_cmpx8> c(d1 * d2 * d3), ct(4 * d1 + 128);
  std::vector<KOV_cmpx16> z(d1 * d2 * d3), zt(4 * d1 + 128);
  if (single)
    vrenk_i_cfft_60_(&d1, &d2, &d3, &sel, c.data(), ct.data(), &iflag);
  else
    vrenk_i_dcfft_60_(&d1, &d2, &d3, &sel, z.data(), zt.data(), &iflag);
  std::printf("the kernel ran\n");
  MPI_Finalize();
  return 0;
}
