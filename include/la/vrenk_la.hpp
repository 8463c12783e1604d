// The library's one face onto the numerical libraries it stands on: typed
// C++ overloads of every BLAS, LAPACK, ScaLAPACK, PBLAS and PB-BLAS routine
// it calls (kov::la::pgetrs(..., double *) calls pdgetrs_), generated per
// routine from the element registry's floating types, and the kit every
// distributed call goes through (kov::la::BlacsComm, CallDesc, work_answer,
// in_grid). Internal to the library: nothing here is exported.
//
// The transforms' FFTW plans (float and double) and PARPACK's C interface
// belong here too, each in a header of its own beside these, included
// below.
#pragma once

#include "vrenk_la_kit.hpp"
#include "vrenk_la_lapack.hpp"
#include "vrenk_la_scalapack.hpp"
#include "vrenk_la_fftw.hpp"
