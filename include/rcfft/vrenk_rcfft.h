/* The real FFT's internal face: the driver every real transform of the
 * library goes through, the size and layout checks, and (for C++) the
 * setup records and their lookup.
 *
 * An array lies on one process when one grid position holds all of it
 * (distribution kind 0, or every axis whole), decided from the global
 * layout so that every process answers alike; its home process
 * transforms it alone. Every other array is transformed in the working
 * layout over its own grid's P processes: every axis but the last whole
 * on a grid axis of extent 1, the last in blocks of extent / P from grid
 * position 0, stored by columns. */
#ifndef VRENK_RCFFT_H
#define VRENK_RCFFT_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* direction 1: real to packed half spectrum; 2: back; any other value
 * does nothing. Collective over the calling thread's world (the copies
 * into and out of the working layout are); the kernels run on the
 * array's grid. 0, or 33 reported (unknown id, or a setup made for an
 * array of another rank, type, extents or layout), alike on every
 * process, the array unchanged. */
int VRENK_i_rc_fft(VRENK_descriptor_p a, int id, int direction);

/* 0, or the first failing code, reported: 13 rank, 36 element type, 37 an
 * odd extent of an array on one process, 14 extents the P processes of
 * the array's grid cannot split (rank 1: N mod 4P^2, ranks 2 and 3: the
 * last two extents mod 2P, N0 even). Reads only what every process holds
 * alike. */
int check_size_ok_rc_fft(VRENK_descriptor_p a);

/* 0 when a lies on one process or is in the working layout, else -1. */
int check_layout_ok_rc_fft(VRENK_descriptor_p a);

/* Declares *t in the working layout over a's grid's processes, in a's
 * allocation kind (plain storage for a caller's own); its elements are
 * not set. Returns 0. Collective over the calling thread's world. */
int create_layout_ok_rc_fft(VRENK_descriptor_p a, VRENK_descriptor_p *t);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstdlib>
#include <memory>

#include "vrenk_setups.hpp"

namespace kov::rcfft {

// Whether a lies on one process, and then its holder's rank in the
// calling thread's world (else -1).
bool lies_on_one(VRENK_descriptor_p a);
int holder(VRENK_descriptor_p a);

// Storage from the system allocator, freed with it.
struct FreeMem {
  void operator()(void *p) const { std::free(p); }
};
using Mem = std::unique_ptr<void, FreeMem>;

// What every parallel record has: the work array in the working layout
// over the array's processes, of the setup's element type.
struct ParallelBase {
  VRENK_descriptor_p work = nullptr;
  ParallelBase() = default;
  ParallelBase(const ParallelBase &) = delete;
  ParallelBase &operator=(const ParallelBase &) = delete;
  ~ParallelBase() {
    if (work) release_owned_array(work);
  }
  void *work_data() const { return work ? work->local_data_address : nullptr; }
};

// Rank 1 over P processes, m = N / (2P): post twiddles and six-step
// twiddles of m complex elements, tables for the split (f, e).
struct rc_fft_1d_rec : ParallelBase {
  Mem post, six_step, table_f, table_e;
  int f = 0, e = 0;
};

// Rank 2: tables for N0 and N1, the split line of N1 complex elements.
struct rc_fft_2d_rec : ParallelBase {
  Mem table0, table1, split;
};

// Rank 3: tables for N0, N1, N2; line 1 of max(N1, N2) and line 2 of N1
// complex elements.
struct rc_fft_3d_rec : ParallelBase {
  Mem table0, table1, table2, line1, line2;
};

// A real FFT setup: what it was made for and what it holds. Exactly one
// group is filled on the processes of the array's grid: the one-process
// tables (local slots, from the one-process set-ups) when the array lies
// on one process, else the parallel record of its rank. Processes outside
// the grid hold the shape and the work array's empty descriptor only.
struct rc_fft_setup_node {
  int setup_id = 0;
  int rank = 0, type = 0;
  SetupShape shape;
  std::unique_ptr<rc_fft_1d_rec> par1d;
  std::unique_ptr<rc_fft_2d_rec> par2d;
  std::unique_ptr<rc_fft_3d_rec> par3d;
  Mem local[5];
  // The work array of the parallel record, or null.
  VRENK_descriptor_p work() const;
};

using Lease = std::shared_ptr<const rc_fft_setup_node>;

// The record with that id, or null (also for a negative id).
Lease rc_locate_setup(int id);

// The parallel records' builders, P processes of the array's grid and
// this process's rank r in it (-1 outside the grid, which declares the
// work array and builds nothing else): 0, or 12 (rank 1) and -1 (ranks 2
// and 3) for a type other than float and double. The last argument of
// the rank-2 and rank-3 builders is not read.
int rc_fft_setup_1d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_1d_rec> *field, int type, int N, int P, int r);
int rc_fft_setup_2d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_2d_rec> *field, int type, int N0, int N1, int P);
int rc_fft_setup_3d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_3d_rec> *field, int type, int N0, int N1, int N2,
                    int P);
// Free what one parallel record holds (tables and work array), leaving an
// empty record in the field; 0. Nothing calls them: a record frees what it
// owns when it goes.
int rc_fft_1d_free_setup(std::unique_ptr<rc_fft_1d_rec> *field);
int rc_fft_2d_free_setup(std::unique_ptr<rc_fft_2d_rec> *field);
int rc_fft_3d_free_setup(std::unique_ptr<rc_fft_3d_rec> *field);

}  // namespace kov::rcfft
#endif

#endif /* VRENK_RCFFT_H */
