// The LU kernels the rank-2 machinery calls: the generic parallel kernels
// and the tuned double path, with the setup record they fill.
#pragma once

#include "vrenk_lu_getrf.h"
#include "vrenk_lu_setup.h"

namespace kov::lu {

// Factors the rank-2 matrix t (square blocks, row axis 0) into ipiv with
// the tuned double kernel when every process of t's grid passes its test,
// else with the generic kernel; s is the setup being made. 0, or 107.
int factor_matrix(VRENK_descriptor_p t, int *ipiv, lu_setup_s *s);

}  // namespace kov::lu
