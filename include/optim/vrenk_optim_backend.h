/* The optimisers' binding of a sparse direct back end: the targets a
 * solver type names (0 the supernodal package, 1 the platform solver),
 * and the factor-and-solve and release calls through them. Internal to
 * the library.
 *
 * The process-wide pointers are what check_sparse_intf sets; an optimiser
 * call that may share the process with other threads binds its own pair
 * (kov_i_bind_sparse_direct) and keeps it in its own state, so that
 * threads choosing different solver types never call each other's back
 * end. */
#ifndef VRENK_OPTIM_BACKEND_H
#define VRENK_OPTIM_BACKEND_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*kov_sparse_direct_solve_t)(double *values, int *row_index, int *col_start, int n, int nnz,
                                         KOV_array_t b, int *options, void **setup);
typedef int (*kov_sparse_direct_free_t)(void **setup);

typedef struct kov_sparse_direct_binding {
  kov_sparse_direct_solve_t solve;
  kov_sparse_direct_free_t release;
} kov_sparse_direct_binding;

extern kov_sparse_direct_solve_t KOV_sparse_direct_solve_ptr;
extern kov_sparse_direct_free_t KOV_sparse_direct_free_ptr;

/* 1 and the targets of solver type bound (into *binding), or 0 and nothing
 * bound: type 0 when the package's table fills, type 1 when the platform
 * solver is present; any other type binds nothing. check_sparse_intf binds
 * the process-wide pointers. */
int check_sparse_intf(int type);
int kov_i_bind_sparse_direct(int type, kov_sparse_direct_binding *binding);

/* The phase from process 0's flags (broadcast over the thread's world, so
 * that every process runs the same one): 1 for a new structure to
 * factorise, 3 to factorise again with the kept structure, 2 to solve with
 * the kept factors; then the bound solve on the compressed columns (order,
 * nnz entries) with r as the right-hand side, which the solution replaces.
 * *option_flag 1 puts 2 in the option record's third word. The back end's
 * result. factor_sp_m goes through the process-wide pointers. */
int factor_sp_m(double *values, int *row_index, int *col_start, int order, int nnz, void **setup, int factor,
                int new_structure, KOV_array_t r, int *option_flag);
int kov_i_factor_sp_bound(const kov_sparse_direct_binding *binding, double *values, int *row_index,
                          int *col_start, int order, int nnz, void **setup, int factor, int new_structure,
                          KOV_array_t r, int *option_flag);

/* The bound release of *setup. */
int lu_sp_free(void **setup);
int kov_i_lu_sp_free_bound(const kov_sparse_direct_binding *binding, void **setup);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_OPTIM_BACKEND_H */
