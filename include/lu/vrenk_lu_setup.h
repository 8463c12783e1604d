/* The LU setup record and its registry.
 *
 * Each factorisation makes one record and registers it in the LU's setup
 * registry (kov::Setups, vrenk_setups.hpp) when it has factored; the
 * record carries what the later solve, invert and deallocate calls need
 * (axes, pivot array, block sizes, the tuned path's buffers) and what the
 * factored array was. Ids count 1, 2, 3, ... and are never reused; every
 * process agrees on each id before it is handed out.
 *
 * A record owns everything it points to and frees it in its destructor;
 * callers hold only the integer id. The work spaces' and the aligned
 * buffer's data and records are released with free(), so they are
 * allocated with malloc, calloc, posix_memalign or aligned_alloc. */
#ifndef VRENK_LU_SETUP_H
#define VRENK_LU_SETUP_H

#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One work space of the tuned double-precision path. */
typedef struct lu_work_space_s {
  int32_t elements;
  void *data;
} lu_work_space_t, *lu_work_space_p;

/* The tuned path's 64-byte aligned buffer. */
typedef struct lu_align_buffer_s {
  int32_t bytes;
  int32_t elements; /* bytes divided by the element size */
  void *data;       /* 64-byte aligned */
} lu_align_buffer_t, *lu_align_buffer_p;

typedef struct lu_setup_s {
  int32_t setup_id;
  int32_t row_axis; /* 0-based */
  int32_t col_axis; /* 0-based */
  /* One entry per axis of A, zero at creation; entry 0 (and entry 1 for a
   * square-block layout) holds the block size of the matrix factored. */
  int32_t *block_sizes;
  int32_t factored_in_copy; /* the factors live in a re-laid-out copy */
  VRENK_descriptor_p pivots; /* int4 array held whole by this process */
  int32_t type;              /* element type code of A */
  int32_t mem_kind;          /* 1; 2 for double, 64-byte aligned data */
  void *data_address;        /* A's local data at factor time */
  lu_work_space_p work_spaces; /* table of two */
  int32_t work_spaces_allocated;
  lu_align_buffer_p align_buffer;
  int32_t align_buffer_allocated;
  struct lu_setup_s *next; /* unused: the registry keeps its own list */
} lu_setup_t, *lu_setup_p;

/* Creates a record for A (axes 0-based), registers it under an id agreed
 * by every process of the calling thread's world (collective) and writes
 * the id through setup_id; returns 0. */
int VRENK_i_lu_setup(VRENK_descriptor_p a, int row_axis, int col_axis, int *setup_id);

/* The record with that id, or NULL. The pointer is valid while the setup
 * is registered; calls that use a record hold a lease (kov::lu::find). */
lu_setup_p VRENK_i_locate_lu_setup(int setup_id);

/* 33 when the id is unknown; else the record's axes and factored_in_copy
 * flag, and 0. */
int VRENK_i_extract_lu_setup(const int *setup_id, int *row_axis, int *col_axis,
                             int *factored_in_copy);

/* Unlinks the record with that id (freed with everything it owns when the
 * last call using it returns); 1 when it was found, 0 otherwise. */
int VRENK_i_remove_lu_setup(int setup_id);

#ifdef __cplusplus
}

#include <memory>

#include "vrenk_setups.hpp"

namespace kov::lu {

/* An LU setup: the record above, what the factored array was (so that a
 * solve or invert on another array is refused) and the release of what
 * the record owns. A factor driver fills a record of its own; the entry
 * registers it when the driver returns, whatever the driver answered. */
struct Setup : lu_setup_s {
  kov::SetupShape made;
  Setup(VRENK_descriptor_p a, int row, int col);
  ~Setup();
  Setup(const Setup &) = delete;
  Setup &operator=(const Setup &) = delete;
};

using Lease = std::shared_ptr<const Setup>;
using Registry = kov::Setups<Setup>;

/* The registered setup with that id (null when there is none). */
inline Lease find(int setup_id) { return Registry::get().find(setup_id); }

}  // namespace kov::lu
#endif

#endif /* VRENK_LU_SETUP_H */
