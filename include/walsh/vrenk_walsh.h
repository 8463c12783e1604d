/* The Walsh-Hadamard transform: factor tables, the in-place vector
 * kernels of the six element types, the batch entry over consecutive
 * columns, the setups and the parallel drivers. Internal to the library:
 * nothing here is exported.
 *
 * A factor table is 15 int32: n, the factor count nf, then the nf factors
 * (8, 4 or 2 for a power of two) in the order their passes run. The
 * kernels take every argument by address and transform n consecutive
 * elements in place, in natural order and without scaling; integer
 * elements wrap around at their width. */
#ifndef VRENK_WALSH_H
#define VRENK_WALSH_H

#include <stdint.h>

#include <kov/kov-c.h>

#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Words of a factor table. */
#define VRENK_WALSH_TABLE_WORDS 15

/* Factor tables: pwfftfi_ fills the tables of both lengths of a setup;
 * wffti_ one table (nothing for n = 1); wffti1_ factors any n >= 2. */
void pwfftfi_(const int *a, const int *b, int *table_a, int *table_b);
void wffti_(const int *n, int *table);
void wffti1_(const int *n, int *table);

/* The vector kernels, X(letter, C element type): <t>wfftf_ returns at once
 * for n = 1; <t>wfftf1_ runs the table's passes whatever n is; the passes
 * <t>wpssf{2,4,8}_ (ido, l1, c) transform c viewed as c(ido, p, l1). */
#define VRENK_WALSH_TYPES(X) \
  X(i, int32_t)              \
  X(l, int64_t)              \
  X(s, float)                \
  X(d, double)               \
  X(c, KOV_cmpx8)            \
  X(z, KOV_cmpx16)

#define VRENK_WALSH_DECLARE(L, T)                                \
  void L##wfftf_(const int *n, T *c, const int *table);          \
  void L##wfftf1_(const int *n, T *c, const int *table);         \
  void L##wpssf2_(const int *ido, const int *l1, T *c);          \
  void L##wpssf4_(const int *ido, const int *l1, T *c);          \
  void L##wpssf8_(const int *ido, const int *l1, T *c);
VRENK_WALSH_TYPES(VRENK_WALSH_DECLARE)
#undef VRENK_WALSH_DECLARE

/* Transforms count consecutive vectors of n elements of the given type
 * code at data with one table: 0, or 12 for an unknown type (nothing
 * touched). count <= 0 transforms nothing. */
int kov_i_biwfftf(int n, int count, void *data, const int *table, int type);
/* The same with every argument by address and the code in the last. */
void kov_i_biwfftf_(const int *n, const int *count, void *data, const int *table, const int *type,
                    int *code);

/* The node-shared steps, every argument by address: X the a x b and Y the
 * b x a column-major matrix at the bases of their node segments, comm a
 * Fortran communicator handle over the processes sharing them. Columns of
 * X, a transpose into Y, columns of Y and, for back 1, a transpose back
 * into X, each process on its own chunk of columns between barriers. */
#define VRENK_WALSH_SHM_ARGS                                                              \
  const int *a, const int *b, void *x, void *y, const int *table_a, const int *table_b, \
      const int *comm, const int *back
void piwfftf_shm_(VRENK_WALSH_SHM_ARGS);
void plwfftf_shm_(VRENK_WALSH_SHM_ARGS);
void pswfftf_shm_(VRENK_WALSH_SHM_ARGS);
void pdwfftf_shm_(VRENK_WALSH_SHM_ARGS);
void pcwfftf_shm_(VRENK_WALSH_SHM_ARGS);
void pzwfftf_shm_(VRENK_WALSH_SHM_ARGS);

/* A setup: its rank and lengths (a, b) and the two factor tables. One
 * setup serves every element type and layout of its shape. */
typedef struct walsh_setup_rec {
  int32_t rank;
  int32_t a;
  int32_t b;
  int32_t table_a[VRENK_WALSH_TABLE_WORDS];
  int32_t table_b[VRENK_WALSH_TABLE_WORDS];
} walsh_setup_rec;

/* The checks of a setup for A with lengths (a, b): A's validation code,
 * 14 (a length not a power of two, or a * b not A's length), 13 (rank
 * other than 1 and 2), else 0. */
int kov_i_walsh_setup_check(VRENK_descriptor_p a, int la, int lb);
/* Makes a setup for A; *id is -1 on failure. pair is read for rank 1. */
int kov_i_walsh_setup(VRENK_descriptor_p a, int *id, const int *pair);

/* The checks and the dispatch of the transform; B must not be null. */
int kov_i_walsh(VRENK_descriptor_p a, VRENK_descriptor_p b, int id, const int *back);
/* The drivers of rank 1 and rank 2. */
int kov_i_walsh_1d(VRENK_descriptor_p a, VRENK_descriptor_p b, int id, const int *back);
int kov_i_walsh_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, int id, const int *back);
/* The message-passing step on S (n0 x n1) and T (n1 x n0), both with axis
 * 0 whole and axis 1 spread over a 1 x P grid. */
int kov_i_pwfftf_mpi(VRENK_descriptor_p s, VRENK_descriptor_p t, const int *table_a,
                     const int *table_b, int back);
/* The 1 x P grid of a rank-1 grid's processes in its order, with a link
 * for the caller. */
int get_2d_pgrid(VRENK_procgrid_desc_p g, VRENK_procgrid_desc_p *out);

#ifdef __cplusplus
}

#include <memory>

/* The lookup: *out is the setup with that id (a lease: the record stays
 * valid while it is held), or null; always 0. */
int kov_i_get_walsh_setup(int id, std::shared_ptr<const walsh_setup_rec> *out);
#endif

#endif /* VRENK_WALSH_H */
