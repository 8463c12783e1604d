/* The published BLACS interface served by the library's grid layer: the C
 * forms (scalars by value) and the Fortran-callable forms (every argument by
 * address; character arguments carry a hidden length). */
#ifndef VRENK_BLACS_H
#define VRENK_BLACS_H

#include <stddef.h>
#include <mpi.h>
#include <kov/kov-c.h>
#include "vrenk_elem_types.hpp"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives callers the BLACS process-grid and message-passing interface twice: as C functions taking
   scalars by value, and as Fortran-callable functions taking addresses. Work flows through an
   integer context: a system handle from Cblacs_get or Csys2blacs_handle goes into a grid set-up
   call, which replaces it with the grid context the later calls take. The grid must be left with
   gridexit before the final exit call. Sends pair with receives, while broadcasts and combines
   need every process of the named scope. The typed families come from macros applied to one type
   list, so a changed parameter changes for each element type. */
KOV_API void Cblacs_pinfo(int *mypnum, int *nprocs);
KOV_API void Cblacs_setup(int *mypnum, int *nprocs);
/* A nonzero notdone ends the use of BLACS but leaves MPI running, for a caller that still
   communicates and will finalize MPI itself; zero lets the call finalize MPI too. */
KOV_API void Cblacs_exit(int notdone);
KOV_API void Cblacs_abort(int ConTxt, int errornum);
/* Every process of the scope must make this call, since each waits for the others: scope is a grid
   row ('R'), a grid column ('C') or the whole grid ('A'). */
KOV_API void Cblacs_barrier(int ConTxt, const char *scope);
KOV_API void Cblacs_freebuff(int ConTxt, int wait);
/* With what = 0 the ConTxt argument carries no information and val receives the default system
   handle, so this call can come before any grid exists. That value is what Cblacs_gridinit expects
   to find in its ConTxt. */
KOV_API void Cblacs_get(int ConTxt, int what, int *val);
/* Here val is input, unlike in Cblacs_get; it is an address because some settings take more than
   one integer. */
KOV_API void Cblacs_set(int ConTxt, int what, int *val);
/* ConTxt is read as a system handle and overwritten with the new grid's context, so keep a copy of
   the handle if a second grid is to be built from it. The order decides placement: in a 2 x 3
   grid, process 4 sits at (1, 1) in row-major order and at (0, 2) in column-major order. */
KOV_API void Cblacs_gridinit(int *ConTxt, const char *order, int nprow, int npcol);
/* usermap is column-major: entry i + j * ldumap names the process placed at (i, j), so ldumap must
   be at least nprow. With ldumap = 2, the map {0, 1, 2, 3} on a 2 x 2 grid puts process 2 at (0,
   1). */
KOV_API void Cblacs_gridmap(int *ConTxt, int *usermap, int ldumap, int nprow, int npcol);
/* The context is invalid afterwards, so finish its communication first. */
KOV_API void Cblacs_gridexit(int ConTxt);
/* A process left out of the grid gets -1 coordinates; test for that before using the context in
   grid operations. */
KOV_API void Cblacs_gridinfo(int ConTxt, int *nprow, int *npcol, int *myrow, int *mycol);
/* The inverse of Cblacs_pcoord: coordinates in, process number out. */
KOV_API int Cblacs_pnum(int ConTxt, int prow, int pcol);
KOV_API void Cblacs_pcoord(int ConTxt, int pnum, int *prow, int *pcol);
/* The integer returned stands for the communicator in grid set-up calls; give it back with
   Cfree_blacs_system_handle once no longer needed. */
KOV_API int Csys2blacs_handle(MPI_Comm comm);
KOV_API MPI_Comm Cblacs2sys_handle(int handle);
KOV_API void Cfree_blacs_system_handle(int handle);
KOV_API double Cdcputime00(void);
/* Only the difference of two readings on one process is meaningful. */
KOV_API double Cdwalltime00(void);
KOV_API int Ckbsid(int ConTxt, const char *scope);
KOV_API int Ckbrid(int ConTxt, const char *scope);
KOV_API int Cksendid(int ConTxt, int rdest, int cdest);
KOV_API int Ckrecvid(int ConTxt, int rsrc, int csrc);

/* The integers must be as wide as a C int: a Fortran caller compiled with wider default integers
   would not match these addresses. */
KOV_API void blacs_pinfo_(int *mypnum, int *nprocs);
KOV_API void blacs_setup_(int *mypnum, int *nprocs);
KOV_API void blacs_exit_(int *notdone);
KOV_API void blacs_abort_(int *ConTxt, int *errornum);
/* The hidden length is passed by value after all the declared arguments, even though everything
   else goes by address; a C caller of this form must supply it. */
KOV_API void blacs_barrier_(int *ConTxt, const char *scope, size_t scope_len);
KOV_API void blacs_freebuff_(int *ConTxt, int *wait);
KOV_API void blacs_get_(int *ConTxt, int *what, int *val);
KOV_API void blacs_set_(int *ConTxt, int *what, int *val);
KOV_API void blacs_gridinit_(int *ConTxt, const char *order, int *nprow, int *npcol,
                             size_t order_len);
KOV_API void blacs_gridmap_(int *ConTxt, int *usermap, int *ldumap, int *nprow, int *npcol);
KOV_API void blacs_gridexit_(int *ConTxt);
KOV_API void blacs_gridinfo_(int *ConTxt, int *nprow, int *npcol, int *myrow, int *mycol);
KOV_API int blacs_pnum_(int *ConTxt, int *prow, int *pcol);
KOV_API void blacs_pcoord_(int *ConTxt, int *pnum, int *prow, int *pcol);
/* Takes Fortran's integer form of a communicator, not the address of a C MPI_Comm, whose type may
   be a pointer. */
KOV_API int sys2blacs_handle_(int *sysctxt);
KOV_API int blacs2sys_handle_(int *handle);
KOV_API void free_blacs_system_handle_(int *handle);
KOV_API double dcputime00_(void);
KOV_API double dwalltime00_(void);
KOV_API int kbsid_(int *ConTxt, const char *scope, size_t scope_len);
KOV_API int kbrid_(int *ConTxt, const char *scope, size_t scope_len);
KOV_API int ksendid_(int *ConTxt, int *rdest, int *cdest);
KOV_API int krecvid_(int *ConTxt, int *rsrc, int *csrc);

/* Typed point-to-point, one member per letter of KOV_FAMILY_TYPES: ? is
 * i, s, d, c or z. */
#define VRENK_BLACS_PT2PT(L, S, T)                                                               \
  KOV_API void C##L##gesd2d(int ConTxt, int m, int n, T *A, int lda, int rdest, int cdest);      \
  KOV_API void C##L##gerv2d(int ConTxt, int m, int n, T *A, int lda, int rsrc, int csrc);        \
  KOV_API void C##L##trsd2d(int ConTxt, const char *uplo, const char *diag, int m, int n, T *A, \
                            int lda, int rdest, int cdest);                                     \
  KOV_API void C##L##trrv2d(int ConTxt, const char *uplo, const char *diag, int m, int n, T *A, \
                            int lda, int rsrc, int csrc);                                       \
  KOV_API void L##gesd2d_(int *ConTxt, int *m, int *n, T *A, int *lda, int *rdest, int *cdest);  \
  KOV_API void L##gerv2d_(int *ConTxt, int *m, int *n, T *A, int *lda, int *rsrc, int *csrc);    \
  KOV_API void L##trsd2d_(int *ConTxt, const char *uplo, const char *diag, int *m, int *n, T *A, \
                          int *lda, int *rdest, int *cdest, size_t uplo_len, size_t diag_len);  \
  KOV_API void L##trrv2d_(int *ConTxt, const char *uplo, const char *diag, int *m, int *n, T *A, \
                          int *lda, int *rsrc, int *csrc, size_t uplo_len, size_t diag_len);
/* Each expansion pastes the letter into the names, so d yields Cdgesd2d and dgesd2d_. The ge forms
   move the full m x n block, the tr forms only the trapezoid chosen by uplo and diag, leaving out
   a unit diagonal. Both ends must agree on the shape, but each lda describes local storage only: a
   3 x 3 block with lda = 5 occupies offsets 0-2, 5-7 and 10-12. */
KOV_FAMILY_TYPES(VRENK_BLACS_PT2PT)
#undef VRENK_BLACS_PT2PT

/* Typed broadcasts. */
#define VRENK_BLACS_BCAST(L, S, T)                                                              \
  KOV_API void C##L##gebs2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                            int lda);                                                           \
  KOV_API void C##L##gebr2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                            int lda, int rsrc, int csrc);                                       \
  KOV_API void C##L##trbs2d(int ConTxt, const char *scope, const char *top, const char *uplo,   \
                            const char *diag, int m, int n, T *A, int lda);                     \
  KOV_API void C##L##trbr2d(int ConTxt, const char *scope, const char *top, const char *uplo,   \
                            const char *diag, int m, int n, T *A, int lda, int rsrc, int csrc); \
  KOV_API void L##gebs2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n, T *A, \
                          int *lda, size_t scope_len, size_t top_len);                          \
  KOV_API void L##gebr2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n, T *A, \
                          int *lda, int *rsrc, int *csrc, size_t scope_len, size_t top_len);    \
  KOV_API void L##trbs2d_(int *ConTxt, const char *scope, const char *top, const char *uplo,    \
                          const char *diag, int *m, int *n, T *A, int *lda, size_t scope_len,   \
                          size_t top_len, size_t uplo_len, size_t diag_len);                    \
  KOV_API void L##trbr2d_(int *ConTxt, const char *scope, const char *top, const char *uplo,    \
                          const char *diag, int *m, int *n, T *A, int *lda, int *rsrc,          \
                          int *csrc, size_t scope_len, size_t top_len, size_t uplo_len,         \
                          size_t diag_len);
KOV_FAMILY_TYPES(VRENK_BLACS_BCAST)
#undef VRENK_BLACS_BCAST

/* Typed combines: element-wise sum, absolute maximum and absolute minimum
   over a scope; rA, cA (ldia -1: none) receive the grid coordinates of the
   process whose element won. */
#define VRENK_BLACS_COMBINE(L, S, T)                                                            \
  KOV_API void C##L##gsum2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                            int lda, int rdest, int cdest);                                     \
  KOV_API void C##L##gamx2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                            int lda, int *rA, int *cA, int ldia, int rdest, int cdest);         \
  KOV_API void C##L##gamn2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                            int lda, int *rA, int *cA, int ldia, int rdest, int cdest);         \
  KOV_API void L##gsum2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n, T *A, \
                          int *lda, int *rdest, int *cdest, size_t scope_len, size_t top_len);  \
  KOV_API void L##gamx2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n, T *A, \
                          int *lda, int *rA, int *cA, int *ldia, int *rdest, int *cdest,        \
                          size_t scope_len, size_t top_len);                                    \
  KOV_API void L##gamn2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n, T *A, \
                          int *lda, int *rA, int *cA, int *ldia, int *rdest, int *cdest,        \
                          size_t scope_len, size_t top_len);
KOV_FAMILY_TYPES(VRENK_BLACS_COMBINE)
#undef VRENK_BLACS_COMBINE

/* The library's own access to a grid's scope communicators, for kernels
 * that post non-blocking collectives along a grid row ('R') or column
 * ('C'), or that duplicate the whole grid's ('A') for messages of their
 * own: the rank in a row scope is the process column, in a column scope
 * the process row, in the whole grid row * columns + column. MPI_COMM_NULL
 * for a context of no grid of this process or another scope letter. */
KOV_API MPI_Comm VRENK_i_blacs_scope_comm(int ConTxt, const char *scope);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_BLACS_H */
