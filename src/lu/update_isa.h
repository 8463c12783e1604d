// The micro-kernels of each instruction set, all with the argument list of
// pp_dgemmx_am1_3x3_ (3 x 3 blocks: M, N, K multiples of 3) and
// pp_dgemmx_am1_4x4_ (4 x 4 blocks: M, N multiples of 4, K even).
#pragma once

namespace kov::lu::isa {

using Kernel = void (*)(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                        double *c, int ldc);

void avx512_3x3(int, int, int, const double *, int, const double *, int, double *, int);
void avx512_4x4(int, int, int, const double *, int, const double *, int, double *, int);
void avx2_3x3(int, int, int, const double *, int, const double *, int, double *, int);
void avx2_4x4(int, int, int, const double *, int, const double *, int, double *, int);

}  // namespace kov::lu::isa
