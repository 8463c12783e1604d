/* Element-wise operations of arrays with arrays, with scalars and alone,
 * and the reductions over a whole array and along one axis. */
#ifndef VRENK_ARRAY_OPS_H
#define VRENK_ARRAY_OPS_H

#include <stdint.h>
#include <mpi.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The cores behind the public entries (prototypes in <kov/kov-c.h>):
 * VRENK_array_op2, VRENK_array_scalar_op2, VRENK_reduce. */

/* Unary operations: the dense and sparse paths and the selection by type
 * (0, or 12 after a report). */
int kov_i_array_op1_dense(VRENK_descriptor_p d, int op);
int kov_i_array_op1_sparse(void *s, int op);
int VRENK_i_array_op1_abs(int type, void *values, int32_t *n);
int VRENK_i_array_op1_minus(int type, void *values, int32_t *n);
int VRENK_i_array_op1_exp(int type, void *values, int32_t *n);

/* Typed unary kernels, every argument by address. */
#define VRENK_OP1_KERNELS(X) \
  X(abs, i4) X(abs, i8) X(abs, r4) X(abs, r8) X(abs, c8) X(abs, c16) \
  X(minus, i4) X(minus, i8) X(minus, r4) X(minus, r8) X(minus, c8) X(minus, c16) \
  X(exp, r4) X(exp, r8) X(exp, c8) X(exp, c16)
#define VRENK_OP1_DECLARE(op, t) void vrenk_i_##op##_##t##_(void *values, int32_t *n);
VRENK_OP1_KERNELS(VRENK_OP1_DECLARE)
#undef VRENK_OP1_DECLARE

/* Local kernels of the whole-array reduction: the running value of count
 * elements in storage order, written into result (untouched for an op
 * other than 5, 6 or 7). An empty part writes the value that every element
 * beats in the combine. */
void VRENK_i_reduce_local_int4(const void *data, int count, void *result, int op);
void VRENK_i_reduce_local_int8(const void *data, int count, void *result, int op);
void VRENK_i_reduce_local_real4(const void *data, int count, void *result, int op);
void VRENK_i_reduce_local_real8(const void *data, int count, void *result, int op);
void VRENK_i_reduce_local_cmpx8(const void *data, int count, void *result, int op);
void VRENK_i_reduce_local_cmpx16(const void *data, int count, void *result, int op);

/* All-reduce (and reduce to root) of count elements of a library type with
 * MPI_MAX, MPI_MIN or MPI_SUM; complex maximum and minimum compare squared
 * moduli through non-commutative operations of the library's own. -1 for
 * a type without a combine, else MPI's result. */
int kov_i_mpi_allreduce(void *send, void *receive, int count, int type, MPI_Op op,
                        MPI_Comm comm);
int kov_i_mpi_reduce(void *send, void *receive, int count, int type, MPI_Op op, int root,
                     MPI_Comm comm);

/* The MPI user functions of those complex operations. */
void cmpx8comp_max(void *in, void *inout, int *len, MPI_Datatype *type);
void cmpx8comp_min(void *in, void *inout, int *len, MPI_Datatype *type);
void cmpx16comp_max(void *in, void *inout, int *len, MPI_Datatype *type);
void cmpx16comp_min(void *in, void *inout, int *len, MPI_Datatype *type);


#ifdef __cplusplus
}
#endif

#endif /* VRENK_ARRAY_OPS_H */
