// A table handed to a transform it was not made for, one case per run: the
// transform reports an internal error and ends the program without
// running. The case names the mismatch.
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vrenk_fftpack.h"

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const std::string what = argc > 1 ? argv[1] : "";
  int n = 16, other = 8;
  std::vector<KOV_cmpx16> zarea(4 * n + 128), zdata(n);
  std::vector<KOV_cmpx8> carea(4 * n + 128), cdata(n);
  if (what == "length") {
    zffti_(&other, zarea.data() + other);
    zfftf_(&n, zdata.data(), zarea.data() + other);
  } else if (what == "precision") {
    zffti_(&n, zarea.data() + n);
    cfftf_(&n, cdata.data(), reinterpret_cast<KOV_cmpx8 *>(zarea.data() + n));
  } else if (what == "kind") {
    std::vector<double> rtable(2 * n + 15), r(n);
    dffti_(&n, rtable.data());
    zfftf_(&n, zdata.data(), reinterpret_cast<KOV_cmpx16 *>(rtable.data()));
  } else if (what == "never_made") {
    std::memset(static_cast<void *>(zarea.data()), 0x5a, zarea.size() * sizeof(KOV_cmpx16));
    zfftb_(&n, zdata.data(), zarea.data() + n);
  }
  std::printf("the transform ran\n");
  MPI_Finalize();
  return 0;
}
