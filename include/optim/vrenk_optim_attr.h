/* The optimisers' attribute record as the library reads it. */
#ifndef VRENK_OPTIM_ATTR_H
#define VRENK_OPTIM_ATTR_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record behind a KOV_qp_attr_t. */
typedef struct kov_qp_attr_s {
  int solver_type; /* KOV_qp_solver_t */
  int verbosity;   /* KOV_qp_verb_t: any value above 0 prints */
} kov_qp_attr_s;

/* Request 1 stores the solver type in *value, request 2 the verbosity; any
 * other request leaves *value as it is. 0. */
int KOV_i_qp_attr_get(KOV_qp_attr_t attr, int request, int *value);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_OPTIM_ATTR_H */
