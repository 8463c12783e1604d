// The LU's block multiply: the PB-BLAS forms with default-topology
// broadcasts, the factored panel read from the start of WORK when the
// caller marks A present on every process column, and B used in place on a
// grid of one process row.
#include "pb_gemm_entries.hpp"

KOV_PB_ENTRY(vrenk_pbsgemm_, float, float, true)
KOV_PB_ENTRY(vrenk_pbdgemm_, double, double, true)
KOV_PB_ENTRY(vrenk_pbcgemm_, KOV_cmpx8, std::complex<float>, true)
KOV_PB_ENTRY(vrenk_pbzgemm_, KOV_cmpx16, std::complex<double>, true)
