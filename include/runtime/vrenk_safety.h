/* Safety levels, the per-thread procedure-name stack, and the argument checks
 * shared by the public routines. */
#ifndef VRENK_SAFETY_H
#define VRENK_SAFETY_H

#include <stdint.h>
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VRENK_PROCNAME_LEN 70
#define VRENK_PROCNAME_SLOTS 20

/* One thread's procedure names. `top` counts the open scopes (-1: none); a
 * scope deeper than the slots shares the last slot. */
typedef struct VRENK_procdata_s {
  int32_t top;
  char names[VRENK_PROCNAME_SLOTS][VRENK_PROCNAME_LEN + 1];
  struct VRENK_procdata_s *next;
} VRENK_procdata_t, *VRENK_procdata_p;

KOV_API void VRENK_i_safety_beginproc(const char *name);
KOV_API void VRENK_i_safety_endproc(void);
KOV_API void VRENK_i_set_current_procname(const char *name);
/* Takes the name the last VRENK_i_set_current_procname pushed off the
 * stack, without the scope's barriers. */
KOV_API void VRENK_i_pop_procname(void);
KOV_API void VRENK_i_get_current_procname(char *buffer);
KOV_API VRENK_procdata_p VRENK_i_get_procdata(void);
KOV_API void VRENK_i_free_procdata(VRENK_procdata_p record);
KOV_API void VRENK_i_safety_exit(void);

KOV_API void VRENK_i_set_safety_level_from_env(void);
KOV_API int VRENK_i_set_safety(int level);
KOV_API void VRENK_i_reset_safety_level(void);

/* NaN scans and fills of the local part of an array. */
KOV_API void VRENK_i_safety_check(VRENK_descriptor_p d, int argument);
KOV_API int VRENK_i_nans_are_present(VRENK_descriptor_p d);
KOV_API void VRENK_i_nans_to_zero(VRENK_descriptor_p d);
KOV_API void VRENK_i_fill_with_nans(VRENK_descriptor_p d);

/* Argument checks: each answers the first failing code, or 0. */
int validate_vrenk_array(VRENK_descriptor_p d);
int validate_axis(VRENK_descriptor_p d, int axis);
int validate_axis_perm(VRENK_descriptor_p d, const int *perm);
int validate_trans_arrays(VRENK_descriptor_p a, VRENK_descriptor_p *b, const int *perm);

/* Layout predicates: 1 when true, else 0. */
KOV_API int VRENK_i_comm_is_in_world_group(VRENK_descriptor_p d);
KOV_API int VRENK_i_same_initial_block_homes(VRENK_descriptor_p a, VRENK_descriptor_p b);
KOV_API int VRENK_i_verify_matching_arrays(VRENK_descriptor_p a, VRENK_descriptor_p b);
KOV_API int VRENK_i_are_distributions_identical(VRENK_descriptor_p a, VRENK_descriptor_p b);
KOV_API void VRENK_i_get_subgrid_extents(VRENK_descriptor_p d, const int *coords, int *extents);
KOV_API int VRENK_i_proc_table_is_valid(VRENK_procgrid_desc_p g);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SAFETY_H */
