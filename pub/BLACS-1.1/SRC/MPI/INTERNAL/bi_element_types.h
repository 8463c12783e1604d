// MPI element datatype of each BLACS element type.
#pragma once

#include <kov/kov-c.h>

#include "bi_internal.h"

template <class T>
MPI_Datatype BI_ElementType();
template <> inline MPI_Datatype BI_ElementType<int>() { return MPI_INT; }
template <> inline MPI_Datatype BI_ElementType<float>() { return MPI_FLOAT; }
template <> inline MPI_Datatype BI_ElementType<double>() { return MPI_DOUBLE; }
template <> inline MPI_Datatype BI_ElementType<KOV_cmpx8>() { return BI_MPI_COMPLEX; }
template <> inline MPI_Datatype BI_ElementType<KOV_cmpx16>() { return BI_MPI_DOUBLE_COMPLEX; }

// The datatype of a general (uplo null) or trapezoidal block, with leading
// dimension max(m, lda).
template <class T>
MPI_Datatype BI_BlockType(BlacsContext *c, const char *uplo, const char *diag, int m, int n,
                          int lda, int *count) {
  const int ld = lda > m ? lda : m;
  if (!uplo) return BI_GetMpiGeType(c, m, n, ld, BI_ElementType<T>(), count);
  return BI_GetMpiTrType(c, BI_Lower(uplo), BI_Lower(diag), m, n, ld, BI_ElementType<T>(), count);
}
