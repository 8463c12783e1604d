// The convolution family's internal face: the setup list, the argument
// check, the setup builder, the engine and its rank-1 and rank-2 members,
// and the zero padding they share. Internal to the library (C++ linkage,
// nothing exported).
//
// Operations by number: 1 convolution, 2 deconvolution, 3 correlation,
// 4 autocorrelation (no second operand).
#pragma once

#include <memory>
#include <vector>

#include "vrenk_proc_grid.h"
#include "vrenk_setups.hpp"
#include "vrenk_types.h"

namespace kov::conv {

enum Op { kConv = 1, kDeconv = 2, kCorr = 3, kAcorr = 4 };

// A convolution setup. It owns one FFT setup (of the real list for float
// and double, of the complex list for the complex types), made on the
// transform array (C, or A for deconvolution) in the engine layout, and
// records what it was made for: the element type, rank and extents of the
// transform array and the processes of the first operand's grid, which
// fix the engine layout. The FFT setup goes with the free call, not with
// the record, since freeing it is a public (collective) call.
struct conv_setup_rec {
  int setup_id = 0;  // set by the registry
  int fid = -1;      // the FFT setup's id
  int type = 0;      // element type code
  int op = 0;        // the operation of the setup call
  int rank = 0;
  std::vector<int> extents;  // of the transform array
  std::vector<int> procs;    // of A's grid, in grid order
};

// The one list of convolution setups, shared by the four operations.
using G_conv_list = Setups<conv_setup_rec>;
using Lease = G_conv_list::Lease;

// The setup with that id, or null (also for a negative id).
Lease find_setup(int id);

// The check of every entry, first failure wins: the id (>= 0 looked up,
// -2 for a setup call, any other value 33), the operands' validation,
// 51, 52, 13 (rank 1 or 2), 12 (integer types), 14 (extents for op), and
// for a looked-up id 33 when the setup was made for other operands.
// Reads only what every process holds alike. b is null for op 4.
// The engine layout over grid's processes (see engine_layout.cpp): whether
// x has it, an array of x's type and extents e declared in it (elements not
// set), and x itself when it has it, else such an array of x's extents,
// filled with x's values when copy is set. Collective over grid.
bool in_engine_layout(VRENK_descriptor_p x, VRENK_procgrid_desc_p grid);
VRENK_descriptor_p declare_engine(VRENK_descriptor_p x, const int *e, VRENK_procgrid_desc_p grid);
VRENK_descriptor_p engine_form(VRENK_descriptor_p x, VRENK_procgrid_desc_p grid, bool copy);

}  // namespace kov::conv

int kov_i_conv_args_check(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int id, int op);

// Makes a setup: *id -1 first, then the new id. *reported tells whether a
// non-zero code has been reported already (the FFT setup's own).
// Collective over the calling thread's world.
int KOV_i_conv_setup(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int *id, int op,
               bool *reported);

// Frees setup id and its FFT setup: 0, or 33 (unknown id, or an FFT setup
// that could not be freed).
int kov_i_conv_free_setup(int id);

// The whole operation: checks, engine layout and padding, engine,
// normalisation, the result into c. Returns the code (nothing reported).
int KOV_i_conv(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int id, int op);

// The engines: a, b (null for op 4) and c of equal extents in the engine
// layout; c receives the unnormalised cyclic result; a and b are
// overwritten. fid is the FFT setup's id.
int kov_i_conv_1d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op);
int kov_i_conv_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op);

// The rank-1 real step between the transforms: c := a op b over the
// packed spectra, slot 0 of the grid's first process part by part.
int kov_i_conv_1d_r_pmul(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int op);
// The complex engines: rank 1 on one process or through the fused six-step
// kernel; rank 2 by axis-0 transforms, a transpose and the axis-1 table.
int kov_i_conv_1d_c(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op);
int kov_i_conv_2d_r(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op);
int kov_i_conv_2d_c(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op);

#include <mpi.h>

#include <kov/kov-c.h>

extern "C" {
// The fused kernels, every argument by address (see conv_1d.cpp and
// conv_2d.cpp): the process's local data of a, b, c and the setup's work
// array w, their node-segment bases (read when shm is 1), the length or
// extents, the setup's twiddles and tables, the integer handle of a's grid
// communicator and the operation.
void conv_1d_(KOV_cmpx8 *a, KOV_cmpx8 *b, KOV_cmpx8 *c, KOV_cmpx8 *w, void *ab, void *bb, void *cb, void *wb,
              const int *shm, const int *N, const KOV_cmpx8 *tw, KOV_cmpx8 *table_f, KOV_cmpx8 *table_e,
              const MPI_Fint *comm, const int *op);
void zconv_1d_(KOV_cmpx16 *a, KOV_cmpx16 *b, KOV_cmpx16 *c, KOV_cmpx16 *w, void *ab, void *bb, void *cb, void *wb,
               const int *shm, const int *N, const KOV_cmpx16 *tw, KOV_cmpx16 *table_f, KOV_cmpx16 *table_e,
               const MPI_Fint *comm, const int *op);
void conv_2d_(float *a, float *b, float *c, float *w, void *ab, void *bb, void *cb, void *wb, const int *shm,
              const int *N0, const int *N1, const int *dir, KOV_cmpx8 *t0, KOV_cmpx8 *t1, const MPI_Fint *comm,
              KOV_cmpx8 *split, const int *op);
void zconv_2d_(double *a, double *b, double *c, double *w, void *ab, void *bb, void *cb, void *wb, const int *shm,
               const int *N0, const int *N1, const int *dir, KOV_cmpx16 *t0, KOV_cmpx16 *t1, const MPI_Fint *comm,
               KOV_cmpx16 *split, const int *op);
}

// Copies x (rank 1 or 2) into *t of extents e, zero wherever x has no
// element: with declare 1 *t is declared first (x's type and grid, every
// axis but the last in one block, the last in blocks of ceil(e / P) over
// the P processes of x's grid, starting at coordinate 0, plain storage);
// otherwise *t holds an array of extents e already. The common region goes
// through the general redistribution of ScaLAPACK (rank 1, by element
// size) or the section transfer (rank 2). Returns 0. Collective over x's
// grid.
int KOV_i_zero_pad(VRENK_descriptor_p x, KOV_array_t *t, const int *e, int declare);
