/* The iterative solver framework inside the library: the solver state every
 * method kernel receives, the private record of the Krylov methods, the
 * checks and defaults, the set-up, the convergence test, the preconditioners
 * and their products, the method entries and the complex scalar operations
 * of the complex kernels. Internal to the library: nothing here opens a
 * safety scope or takes a lock; every routine that moves data is collective
 * over the matrix's grid, every process calling alike. */
#ifndef VRENK_ITER_H
#define VRENK_ITER_H

#include <stdint.h>

#include <kov/kov-c.h>

#include "sparse_desc.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A real of the problem's precision: r4 for float and single complex
 * problems, r8 for double and double complex ones. */
typedef union iter_real {
  float r4;
  double r8;
} iter_real;

typedef struct iter_state_s {
  int32_t precision;  /* 1 single, 2 double */
  int32_t maxiter;    /* iteration limit */
  int32_t kspace;     /* Krylov dimension */
  int32_t solver;     /* method code 1 to 7 */
  int32_t zero_init;  /* 1: start from x = 0 */
  int32_t conv;       /* convergence test code */
  int32_t real_size;  /* 4 or 8 */
  iter_real tol;
  iter_real threshold; /* tol times the reference norm, 0 until set */
  double div_factor;   /* 10000 */
  iter_real ref_norm;
  iter_real rich_scale;
  iter_real final_norm;
  KOV_array_t solution; /* the working x */
  int32_t iterations;
  int32_t smp;           /* 1: the single-node products */
  KOV_array_t smp_vector; /* x's copy in the node's shared segment */
  int32_t pc;            /* preconditioner code */
  void *pc_data;         /* its record, null for none */
  void *work;            /* m elements of the matrix's type */
  void *method_data;     /* the method's private record */
} iter_state_s;

/* The private record of the Krylov methods: count work vectors laid out
 * like b. */
typedef struct krylov_work_s {
  int32_t elem_type;
  int32_t count;
  KOV_array_t *vectors;
} krylov_work_s;

/* The checks and defaults: 0 or the first failing code (reported with its
 * argument and entry). rparm holds two reals of the problem's precision. */
int KOV_i_iter_solve_check_args(Sparse_desc_p A, VRENK_descriptor_p b, VRENK_descriptor_p x,
                                int *iparm, void *rparm);
/* The solve on translated, locked descriptors: checks, preparation, set-up,
 * preconditioner, method, results. */
int KOV_i_gen_iter_solve(Sparse_desc_p A, VRENK_descriptor_p b, VRENK_descriptor_p x, int *iparm,
                         void *rparm);
/* *out := a new state and its preconditioner record for A' and x'; 0 or
 * the preconditioner set-up's code (nothing left made). */
int KOV_i_iter_solve_setup(Sparse_desc_p A, VRENK_descriptor_p x, const int *iparm,
                           const void *rparm, iter_state_s **out);
/* Frees what the state owns (work, preconditioner, shared copy) and the
 * state itself. */
void KOV_i_iter_state_free(iter_state_s *state);
/* 1 converged, -1 diverged, 0 go on; norm points to a real of the
 * problem's precision. */
int kov_iter_converged(iter_state_s *state, int step, const void *norm);
/* r := M^-1 (b - A x) (r := M^-1 b when zero_init); a code. */
int KOV_i_iter_residual(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p x,
                        VRENK_descriptor_p b, VRENK_descriptor_p r);
/* 1 when the single-node products serve A', b' and x' (every process of
 * the world on one node, A' not COO, b' and x' in one block per process in
 * process order over A's rows), the same answer everywhere. */
int KOV_i_iter_smp_applies(Sparse_desc_p A, VRENK_descriptor_p b, VRENK_descriptor_p x);
/* 1 when the shared copy v holds the whole vector in global order from its
 * segment's start, the same answer everywhere. */
int KOV_i_iter_segment_whole(VRENK_descriptor_p v);

/* Method entries, (A', b', state): 12 for a non-floating type. */
typedef int (*KOV_i_iter_method)(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
/* The method table's entry for a code 1 to 7 (null for another code). */
KOV_i_iter_method KOV_i_iter_method_of(int solver);
int KOV_i_rich(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
/* Richardson's typed kernels, on the state's method record. */
int KOV_i_rich_solve_r4(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_rich_solve_r8(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_rich_solve_c8(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_rich_solve_c16(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);

/* The Krylov record with count vectors duplicated from b; freed with
 * KOV_i_krylov_free. */
krylov_work_s *KOV_i_krylov_make(VRENK_descriptor_p b, int count);
void KOV_i_krylov_free(krylov_work_s *work);
/* The operations of the Krylov methods: w := A v (single-node or message
 * path by the state), w := M^-1 v, *norm := ||v|| (a real of the problem's
 * precision), the starting residual r := b - A x (r := b from x = 0). */
int KOV_i_iter_product(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p v,
                       VRENK_descriptor_p w);
int KOV_i_iter_pcvec(iter_state_s *state, VRENK_descriptor_p v, VRENK_descriptor_p w);
int KOV_i_iter_norm(VRENK_descriptor_p v, void *norm);
int KOV_i_iter_start_residual(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p x,
                              VRENK_descriptor_p b, VRENK_descriptor_p r);

/* Preconditioners. The Jacobi record is the handle of a vector laid out
 * like x holding A's diagonal; ILU and block Jacobi have records of their
 * own. */
int KOV_i_pc_setup(Sparse_desc_p A, VRENK_descriptor_p x, int pc, void **record);
int KOV_i_get_pc(Sparse_desc_p A, int pc, void *record);
int KOV_i_pcvec(int pc, void *record, VRENK_descriptor_p p, VRENK_descriptor_p q);
int KOV_i_pcspmv(int pc, void *record, Sparse_desc_p A, VRENK_descriptor_p p,
                 VRENK_descriptor_p q);
int KOV_i_pc_dealloc(int pc, void *record);
/* q := M^-T p, the plain transpose (also for the complex types): the
 * preconditioner of the left sequence of the two-sided Lanczos methods.
 * Jacobi is its own transpose; ILU runs the transposed sweeps, block
 * Jacobi the transposed block solves. q may be p. */
int KOV_i_pcvec_transposed(int pc, void *record, VRENK_descriptor_p p, VRENK_descriptor_p q);
int KOV_i_ilu_solve(void *record, VRENK_descriptor_p p, VRENK_descriptor_p q);
int KOV_i_set_bjacobi(Sparse_desc_p A, void *record);
int KOV_i_lu_diag(int type, void *record);
int KOV_i_lu_solve_diag(void *record, void *v, VRENK_descriptor_p q);

/* Single-node products (state's smp 1). */
int KOV_i_smp_itspmv(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p,
                     VRENK_descriptor_p q);
int KOV_i_smp_pcspmv(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p,
                     VRENK_descriptor_p q);
int KOV_i_smp_itspmv_csr(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p,
                         VRENK_descriptor_p q);
int KOV_i_smp_itspmv_vbr(iter_state_s *state, Sparse_desc_p A, VRENK_descriptor_p p,
                         VRENK_descriptor_p q, void *buffer);

/* The ILU kernels, every argument by address, indices from 0: the
 * factorisation of the pivots (d_j -= a_ji a_ij d_i over the pattern, d
 * holding the inverses afterwards; *info = -1 on a zero pivot, untouched
 * otherwise) and the two sweeps that solve M sol = rhs. */
#define VRENK_ILU_KERNEL_DECLS(t, T)                                                            \
  void ilu0_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val,      \
                   T *diag, const int32_t *diag_pos, int *info);                               \
  void ilu_solve_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val, \
                        const T *diag, const int32_t *diag_pos, const T *rhs, T *sol);
VRENK_ILU_KERNEL_DECLS(r4, float)
VRENK_ILU_KERNEL_DECLS(r8, double)
VRENK_ILU_KERNEL_DECLS(c8, KOV_cmpx8)
VRENK_ILU_KERNEL_DECLS(c16, KOV_cmpx16)
#undef VRENK_ILU_KERNEL_DECLS
/* The sweeps that solve M^T sol = rhs on the same arrays. */
#define VRENK_ILU_T_KERNEL_DECLS(t, T)                                                            \
  void ilu_solve_t_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val, \
                          const T *diag, const int32_t *diag_pos, const T *rhs, T *sol);
VRENK_ILU_T_KERNEL_DECLS(r4, float)
VRENK_ILU_T_KERNEL_DECLS(r8, double)
VRENK_ILU_T_KERNEL_DECLS(c8, KOV_cmpx8)
VRENK_ILU_T_KERNEL_DECLS(c16, KOV_cmpx16)
#undef VRENK_ILU_T_KERNEL_DECLS

/* Complex scalar operations of the complex kernels. The quotient is LAPACK's
 * robust one, through its subroutine form. */
#define VRENK_CMPLX_OP_DECLS(w, T)           \
  T conjg_c##w(T a);                         \
  T abs_c##w(T a);                           \
  T sqrt_c##w(T a);                          \
  T div_c##w(T a, T b);                      \
  T mult_c##w(T a, T b);                     \
  T plus_c##w(T a, T b);                     \
  T minus_c##w(T a, T b);                    \
  void absc##w##_(const T *a, T *b);         \
  void sqrtc##w##_(const T *a, T *b);        \
  void divc##w##_(const T *a, const T *b, T *c);
VRENK_CMPLX_OP_DECLS(8, KOV_cmpx8)
VRENK_CMPLX_OP_DECLS(16, KOV_cmpx16)
#undef VRENK_CMPLX_OP_DECLS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_ITER_H */
