// The one-row re-blocking shared by the distributed QR, QR solve, Q
// extraction and least-squares paths, and the buffer release around their
// ScaLAPACK calls.
#include "vrenk_blacs.h"
#include "vrenk_relayout.h"
#include "vrenk_desc.h"
#include "vrenk_lu_kernels.h"
#include "vrenk_qr.h"

extern "C" {

int blacs_clean(void) {
  int context = 0, wait = 1;
  blacs_freebuff_(&context, &wait);
  pbfreebuf_();
  return 0;
}

int fix_lsq_array_alignement(VRENK_descriptor_p a, VRENK_descriptor_p *a2, int *map_a, VRENK_descriptor_p b,
                             VRENK_descriptor_p *b2, int *map_b, int row_axis, int col_axis) {
  (void)row_axis;
  int block = a->block_sizes[col_axis];
  *a2 = a;
  MAKE_G1_ON_PG(a, a2, col_axis, 1, map_a, a->procgrid_descriptor, 1, &block);
  // One process row: square blocks in the descriptor move no data.
  if ((*a2)->pblas_descriptor) (*a2)->pblas_descriptor->mb_a = (*a2)->pblas_descriptor->nb_a;
  if (!b) return 0;
  // B's right-hand-side axis is the one that takes position 1.
  *b2 = b;
  MAKE_G1_ON_PG(b, b2, col_axis, 1, map_b, a->procgrid_descriptor, 1, &block);
  if ((*b2)->pblas_descriptor) (*b2)->pblas_descriptor->mb_a = (*b2)->pblas_descriptor->nb_a;
  return 0;
}

}  // extern "C"
