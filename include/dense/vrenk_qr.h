/* QR setups and the services the QR family and the least-squares solver
 * share. A setup records what a QR factorisation keeps beside the factored
 * array: the reflectors' scalar factors (TAU) and the matrix axes. Setups
 * live in the QR's setup registry (kov::Setups) under ids every process
 * agrees on, so an id names the same factorisation everywhere. Internal to
 * the library. */
#ifndef VRENK_QR_H
#define VRENK_QR_H

#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VRENK_MAGIC_QR_SETUP 1001

/* tau: min(m, n) scalars per instance held in the per-instance layout, in
 * local storage order; or, for a distributed factorisation, ScaLAPACK's
 * distributed TAU of the re-blocked array's local columns. */
typedef struct qr_setup_s {
  int32_t magic;
  int32_t type;
  void *tau;
  int32_t min_mn;
  int32_t setup_id;
  int32_t row_axis;
  int32_t col_axis;
} qr_setup_s;

/* Registers a new setup owning tau (malloc storage or NULL) and returns
 * its id (1, 2, ..., never reused), agreed by every process of the
 * calling thread's world. Collective. */
int kov_i_qr_register(int type, void *tau, int min_mn, int row_axis, int col_axis);

/* Removes the setup *id and sets *id to -1: 0, or 33 (id unchanged). The
 * record goes when the last call using it returns. */
int kov_i_qr_free(int *id);

/* Releases the grid layer's send buffers and the PBLAS work buffer around
 * a ScaLAPACK call; returns 0. */
int blacs_clean(void);

/* The one-row re-blocking of a rank-2 problem: *a2 holds a's row axis
 * whole at axis 0 and its column axis at axis 1 in blocks of a's column
 * block size over all processes of a's grid (a itself when it is laid out
 * so), with square blocks in its ScaLAPACK descriptor. b (may be NULL) is
 * laid out alike on a's grid with the same block size. map_a / map_b
 * receive the axis maps for the copy back. Returns 0. Collective. */
int fix_lsq_array_alignement(VRENK_descriptor_p a, VRENK_descriptor_p *a2, int *map_a, VRENK_descriptor_p b,
                             VRENK_descriptor_p *b2, int *map_b, int row_axis, int col_axis);

#ifdef __cplusplus
}

#include <memory>

namespace kov::dense {

/* The registered QR setup with that id (a lease: the record stays valid
 * while the caller holds it), or null. */
std::shared_ptr<const qr_setup_s> qr_find(int id);

}  // namespace kov::dense
#endif

#endif /* VRENK_QR_H */
