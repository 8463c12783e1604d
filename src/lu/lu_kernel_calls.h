// The LU kernels the rank-2 machinery calls: the generic parallel kernels
// and the tuned double path, with the setup record they fill.
#pragma once

#include "vrenk_lu_getrf.h"
#include "vrenk_lu_setup.h"
