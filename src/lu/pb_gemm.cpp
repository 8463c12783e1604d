// The library's PB-BLAS block multiply pb?gemm_, which the installed
// ScaLAPACK lacks: the twelve forms with the topologies the caller names.
// Only the library's distributed multiplies call it, so it stays hidden.
#include "pb_gemm_entries.hpp"

KOV_PB_ENTRY(pbsgemm_, float, float, false)
KOV_PB_ENTRY(pbdgemm_, double, double, false)
KOV_PB_ENTRY(pbcgemm_, KOV_cmpx8, std::complex<float>, false)
KOV_PB_ENTRY(pbzgemm_, KOV_cmpx16, std::complex<double>, false)
