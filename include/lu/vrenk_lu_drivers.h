/* The LU drivers behind the public factor, solve and invert entries, by the
 * rank of the factored array:
 *
 *   rank 2      factored in place when its row axis is 0 and its blocks are
 *               square, otherwise in a square-block copy; solved and
 *               inverted by ScaLAPACK on the same layout
 *   rank 3      a stack of matrices held whole per process (the instance
 *               axis dealt out cyclically), one LAPACK call per matrix
 *   rank 4..31  instance by instance through the array slicer, each
 *               instance by the rank-2 machinery
 *
 * The factor drivers fill the setup record the entry made (the entry
 * registers it, vrenk_lu_setup.h); solve and invert read the record the
 * entry found; axes are 0-based; codes are the library's. All are
 * internal and collective over the operands' grids. */
#ifndef VRENK_LU_DRIVERS_H
#define VRENK_LU_DRIVERS_H

#include "vrenk_types.h"

struct lu_setup_s;

#ifdef __cplusplus
extern "C" {
#endif

/* Rank 2: factor driver and the square-block layout. */
int KOV_i_lu_factor_2d(VRENK_descriptor_p a, int row, int col, struct lu_setup_s *s);
int VRENK_i_conform_square_block(VRENK_descriptor_p a, int i, int j);
int VRENK_i_get_min_blocksize(VRENK_descriptor_p a);
int VRENK_i_create_sqrblk_2d_geometry_a(VRENK_descriptor_p a, VRENK_descriptor_p *t,
                                        struct lu_setup_s *s, int min_block);
int VRENK_i_get_sqrblk_LU_LG(VRENK_descriptor_p a, VRENK_descriptor_p *t,
                             const struct lu_setup_s *s);
int VRENK_i_lu_factor2d_new(VRENK_descriptor_p t, int *pivots, struct lu_setup_s *s);
int VRENK_i_lu_factor2d(VRENK_descriptor_p t, int *pivots);

/* Rank 2: solve and invert. */
int KOV_i_lu_solve_2d(VRENK_descriptor_p b, VRENK_descriptor_p a, const struct lu_setup_s *s);
int KOV_i_lu_solve_2d_b1d(VRENK_descriptor_p b, VRENK_descriptor_p a, const struct lu_setup_s *s);
int VRENK_lu_invert_2d(VRENK_descriptor_p a, const struct lu_setup_s *s);
int VRENK_i_lu_solve2d(int transpose, VRENK_descriptor_p b, VRENK_descriptor_p a, int *pivots);
int VRENK_i_lu_invert2d(VRENK_descriptor_p t, int *pivots);
int KOV_i_check_match_ab(VRENK_descriptor_p x, VRENK_descriptor_p y, int row, int col);

/* Rank 3: stacks of whole local matrices. */
int VRENK_lu_factor_3d(VRENK_descriptor_p a, int row, int col, struct lu_setup_s *s);
int VRENK_lu_solve_3d(VRENK_descriptor_p b, VRENK_descriptor_p a, const struct lu_setup_s *s);
int VRENK_lu_invert_3d(VRENK_descriptor_p a, const struct lu_setup_s *s);
int VRENK_i_check_last_axis_global(VRENK_descriptor_p x, int row, int col);
int VRENK_i_get_rci_axes_order(int rank, int row, int col, int *order);

/* Ranks 4 to 31 through the array slicer. */
int VRENK_lu_factor_md(VRENK_descriptor_p a, int row, int col, struct lu_setup_s *s);
int VRENK_lu_solve_md(VRENK_descriptor_p b, VRENK_descriptor_p a, const struct lu_setup_s *s);
int VRENK_lu_invert_md(VRENK_descriptor_p a, const struct lu_setup_s *s);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_LU_DRIVERS_H */
