/* Internal face of the supernodal sparse LU package: its process-wide state,
 * the interval structures of the symbolic factorisation, the elimination
 * forest and the distributed supernodal block index.
 *
 * Index spaces. The input matrix (SP_SparseMatrix) and the permutations
 * count from 0. After the ordering everything works in the permuted,
 * one-based space: permuted row r' = row_perm[r] + 1, column
 * c' = col_perm[c] + 1. Supernodes, block rows and block columns count from
 * 1; positions inside block lists from 0.
 *
 * Process grid. SP_rp x SP_cp = SP_nproc processes numbered column by
 * column: SP_me_rno = rank mod SP_rp, SP_me_cno = rank / SP_rp. Block (I, J)
 * belongs to rank (I - 1) mod SP_rp + SP_rp * ((J - 1) mod SP_cp).
 *
 * The package keeps its grid, parameters and status in process-wide
 * variables: one package run at a time per process. */
#ifndef VRENK_SPLUS_H
#define VRENK_SPLUS_H

#include <stddef.h>
#include <stdarg.h>
#include <mpi.h>
#include "vrenk_splus_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared state and services ------------------------------------- */

#define INDEXTYPE_MPI MPI_INT
/* A block pattern: bit e set when row (column) e of the block is stored. */
typedef int SP_pattern_t;
#define PATTYPE_MPI MPI_INT
/* Every package message carries this tag. */
#define SP_MSG_TAG 101
/* Widest supernode a pattern word can describe. */
#define SP_MAX_BLKSIZE 31

extern int SP_nproc, SP_me_no, SP_rp, SP_cp, SP_me_rno, SP_me_cno;
extern int SP_BlkSize, SP_BlkSize_SQ;
extern double SP_Relax;
extern double SP_DenseThresh, SP_Epsilon;
/* The last package condition: -1 ordering mode, -2 element outside the
 * block structure, -3 written by every allocation, -4 a file that cannot be
 * read, -6/-7 update with an empty pattern (U/L target), -8 source pattern
 * not inside the target's. Read by nothing in the library. */
extern int sp_errno;
void SP_err0(int code);
int get_err0(void);

/* The fatal error handler (file, line, printf format, arguments). */
typedef void (*SP_ErrorHandler)(const char *file, int line, const char *format, ...);
extern SP_ErrorHandler SP_err;
void SP_perror(const char *file, int line, const char *format, ...);
SP_ErrorHandler SP_SetErrorHandler(SP_ErrorHandler handler);

/* Sets the process grid from comm's size and this process's rank, or from
 * a given rank and process count. */
void SP_SetProcessGrid(MPI_Comm comm);
void SP_SetGrid(int rank, int nproc);
/* The grid shape the rule gives for nproc processes. */
void SP_GridShape(int nproc, int *rp, int *cp);

/* bytes (count doubles, zeroed) plus 16 spare bytes, null for 0; sets
 * sp_errno to -3; an exhausted allocator ends the thread through the
 * library's out-of-memory report. Released with free(). */
void *SP_Malloc(size_t bytes);
double *SP_MallocElem(size_t count);
/* SP_Malloc of count elements of size bytes, the product checked. */
void *SP_MallocArray(size_t count, size_t size);
int SP_OrderOfInt(int x);
double SP_Wtime(void);

/* Test helpers. */
SP_SparseMatrix *SP_ReadMatrixFromIJ(const char *path);
SP_DenseMatrix *SP_GenXtrue(int ncols, int nrows);
SP_DenseMatrix *SP_GenRHS(const SP_SparseMatrix *matrix, const SP_DenseMatrix *x);
void SP_NormError(const SP_DenseMatrix *x, const SP_DenseMatrix *xtrue);
void SP_PrintDenseMatrix(const SP_DenseMatrix *dense);
void SP_DestroyDenseMatrix(SP_DenseMatrix *dense);

/* ---- Ordering ------------------------------------------------------- */

/* A^T A structure of a rows x cols pattern: column starts (cols+1) and
 * neighbour lists (0-based, no diagonal), allocated for the caller (the
 * neighbours only when *m > 0). */
void _construct_ata(int rows, int cols, int nnz, const int *col_start, const int *row_index, int *m,
                    int **ata_start, int **ata_adj);
/* Greedy row order over the columns in the new order. */
void _Min0Diagonal(const SP_SparseMatrix *matrix, const int *col_perm, int *row_perm);

/* Multiple minimum degree on a one-based adjacency (xadj[n+1], adjncy):
 * invp[old] = new position, perm[new] = old (one-based). head, qsize,
 * llist, marker: work arrays of max(n, m) + 1, max(n, m) + 1, max(n, m),
 * max(n, m) entries. delta: the degree slack of one multiple elimination
 * pass; maxint: the marker tag bound; nofsub: compressed subscript count
 * of the factor. */
void genmmd0_(int *neqns, int *xadj, int *adjncy, int *invp, int *perm, int *delta, int *head, int *qsize,
              int *llist, int *marker, int *maxint, int *nofsub);

/* ---- Interval lists and the static symbolic factorisation ---------- */

/* A run of indices first..last (one-based, inclusive). Released nodes go to
 * the package's free list with first = -1. */
typedef struct SP_Interval {
  int first;
  int last;
  struct SP_Interval *next;
} SP_Interval;

/* Lists of the lower part of each column (col[1..n], diagonal included) and
 * of each row (row[1..n]) with the number of indices each covers. After the
 * symbolic factorisation col[] is the L structure and row[] the U
 * structure; lists of different columns may share their tails. */
typedef struct SP_Matrix {
  int n;
  SP_Interval **col;
  int *col_count;
  SP_Interval **row;
  int *row_count;
} SP_Matrix;

/* A child in the elimination forest. The forest is an array of n+1 heads
 * (SP_Eforest *, index 1..n); the list of column p holds its children in
 * descending order. */
typedef struct SP_EforestNode {
  int col;
  struct SP_EforestNode *next;
} SP_EforestNode;
typedef SP_EforestNode *SP_Eforest;

extern SP_Interval *_NLhead, *_NLtail;

SP_Interval *SP_NewInterval(int first, int last, SP_Interval *next);
/* Inserts [first, last], merging overlapping or touching intervals; returns
 * the number of indices newly covered. */
int SP_InsertToColumn(SP_Interval **head, int first, int last);
/* Moves a list's nodes to the free list up to the first released node (a
 * shared tail) and empties the head. */
void SP_ReleaseList(SP_Interval **head);
/* Number of nodes on the free list. */
int SP_FreeListLength(void);
SP_Matrix *SP_NewMatrix(int n);
SP_Matrix *_FormatMatrix(const SP_SparseMatrix *matrix, const int *col_perm, const int *row_perm);
SP_Matrix *SP_SymFac(const SP_SparseMatrix *matrix, SP_Eforest *eforest, const int *col_perm,
                     const int *row_perm);
void SP_FreeMatrix(SP_Matrix *matrix);
void _FreeEforest(SP_Eforest *eforest, int n);

/* ---- Supernodes and the distributed block index -------------------- */

/* One per process. Arrays of int unless stated.
 *  snode_of[1..n]: the supernode number at a supernode's first column,
 *    elsewhere minus the distance to that first column.
 *  snode_start[0..nsuper+1]: [0] = nsuper, [s] = first column of s,
 *    [nsuper+1] = n + 1.
 *  last_child[(J-1)/SP_cp]: largest child supernode of local block column J.
 *  L blocks by block column: l_colptr (global: l_colptr[J], J = 1..nsuper+1,
 *    block column J at l_colptr[J] .. l_colptr[J+1]-1; after localisation:
 *    l_colptr[j], j = 0..n_lbcols, for local block column j = (J-1)/SP_cp),
 *    l_brow (block row, ascending, diagonal first), l_pattern, l_nrows (bits
 *    set), l_colrows (sum of l_nrows per block column, indexed J globally and
 *    j locally), l_blocks (double pointers, null while a block is absent;
 *    allocated with the values).
 *  L cross lists by local block row i = (I-1)/SP_rp: l_rowptr[0..n_lbrows],
 *    l_row_bcol (block column, ascending), l_row_blk (position in the L
 *    block arrays), l_rowcursor (copy of l_rowptr).
 *  U blocks by block row, the same way: u_rowptr, u_bcol, u_pattern,
 *    u_ncols, u_rowcols, u_blocks (the diagonal block is an L block).
 *  U cross lists by local block column: u_colptr[0..n_lbcols], u_col_brow,
 *    u_col_blk.
 * An L block (I, J), I >= J, holds l_nrows x width(J) doubles column-major
 * (leading dimension l_nrows), row r of block row I at the number of pattern
 * bits below bit r - snode_start[I]. A U block (I, J), I < J, holds
 * width(I) x u_ncols doubles (leading dimension width(I)), compressed by
 * columns the same way. */
typedef struct SP_SNmatrix {
  int n;
  int nsuper;
  int n_lbcols;
  int n_lbrows;
  int *snode_of;
  int *snode_start;
  int *last_child;
  int *l_colptr;
  int *l_brow;
  SP_pattern_t *l_pattern;
  int *l_nrows;
  int *l_colrows;
  double **l_blocks;
  int *l_rowptr;
  int *l_row_bcol;
  int *l_row_blk;
  int *l_rowcursor;
  int *u_rowptr;
  int *u_bcol;
  SP_pattern_t *u_pattern;
  int *u_ncols;
  int *u_rowcols;
  double **u_blocks;
  int *u_colptr;
  int *u_col_brow;
  int *u_col_blk;
} SP_SNmatrix;

/* Totals of the global block index. */
extern int _totalLblk, _totalUblk;

/* The supernode of one-based column c. */
static inline int SP_SnodeOf(const SP_SNmatrix *sn, int c) {
  return sn->snode_of[c] > 0 ? sn->snode_of[c] : sn->snode_of[c + sn->snode_of[c]];
}
static inline int SP_SnodeWidth(const SP_SNmatrix *sn, int s) {
  return sn->snode_start[s + 1] - sn->snode_start[s];
}
/* Rank owning block (I, J). */
static inline int SP_BlockOwner(int I, int J) { return (I - 1) % SP_rp + SP_rp * ((J - 1) % SP_cp); }

SP_SNmatrix *SP_NewSNmatrix(void);
void SP_SnodePA_p(SP_SNmatrix *sn, const SP_Matrix *symfac, const SP_Eforest *eforest, float relax);
SP_Matrix *SP_SnodeMatrix(SP_SNmatrix *sn, const SP_Matrix *symfac);
void SP_AllocIndex1(SP_SNmatrix *sn);
void SP_GenIndex1(SP_SNmatrix *sn, const SP_Matrix *blocks, const SP_Matrix *symfac);
void SP_BcastIndex1(SP_SNmatrix *sn);
void SP_GenIndex2(SP_SNmatrix *sn);
void _GenRowIndexInL(SP_SNmatrix *sn);
void _GenColIndexInU(SP_SNmatrix *sn);
void SP_GenSnodeChild(SP_SNmatrix *sn, const SP_Eforest *eforest);
void _DestroySNmatrix(SP_SNmatrix *sn);

/* ---- Value distribution and element lookup ------------------------- */

/* Buffer sizes of the numeric factorisation, from this process's blocks
 * (_AllocSpace); SP_LUP agrees the three sizes by a maximum. */
extern int SP_cbufsize, SP_rbufsize, SP_ibufsize;
extern int SP_maxNumColSendBlks, SP_maxNumRowSendBlks;
/* Entries per value message (16-byte records: row, column, value). */
#define SP_VALUE_BATCH 128

void _AllocSpace(SP_SNmatrix *sn);
/* Moves the permuted matrix's values (process 0) to their block owners. */
void SP_InitData(SP_SNmatrix *sn, const SP_SparseMatrix *matrix, const int *col_perm, const int *row_perm);
/* Storage of element (row, column), one-based permuted, among this
 * process's blocks, or null; allocate makes a missing block (zeroed);
 * reset only clears the lookup cache. */
double *_FindElem(SP_SNmatrix *sn, int row, int column, int allocate, int reset);
/* The element's value on root (0 when not stored); collective. */
double _EntryValue(SP_SNmatrix *sn, int row, int column, int root);
void SP_PrintInternalMatrix(SP_SNmatrix *sn, int root);

/* ---- Messages of the numeric factorisation ------------------------- */

/* Where the pivot of one column came from: block row and the offset of
 * the row inside it (0-based). 8 bytes, sent as MPI_CHAR. */
typedef struct SP_Pivot {
  int brow;
  int offset;
} SP_Pivot;

#define ELEMTYPE_MPI MPI_DOUBLE

/* One record per permuted column (index 1..n). */
extern SP_Pivot *SP_PivotVector;
/* Receive buffers of one panel and one block row. */
extern SP_pattern_t *SP_Cpatternbuf, *SP_Rpatternbuf;
extern int *SP_Cindexbuf, *SP_Rindexbuf;
extern double *SP_Cbuffer, *SP_Rbuffer;
extern int SP_cindbufsize, SP_rindbufsize;

void SP_InitComm(void);
void SP_FinalComm(void);
void SP_pivot_send_MPI(SP_SNmatrix *sn, int k);
void SP_get_pivot_MPI(SP_SNmatrix *sn, int k);
void SP_send_linv_MPI(SP_SNmatrix *sn, int k);
void SP_col_send_MPI(SP_SNmatrix *sn, int k);
int SP_get_col_MPI(SP_SNmatrix *sn, int k);
void SP_row_send_MPI(SP_SNmatrix *sn, int k);
/* The zero-block drop of the panel and block-row sends on one block of
 * count values: a block whose values all lie within SP_Epsilon of 0 is
 * freed and its slot emptied. Returns whether it was dropped. */
int SP_DropTinyBlock(double **block, long long count);
int SP_get_row_MPI(SP_SNmatrix *sn, int k);

/* ---- Row interchanges outside the panel ---------------------------- */

void SP_InitInterchange(void);
void SP_FinalInterchange(void);
void SP_Interchange(SP_SNmatrix *sn, int k);
/* The pieces of SP_Interchange on a single grid row, where every pivot row
 * is local: the start of step k (the panel's grid column passes its row
 * cursors, the others receive the pivots), then each U block ub of block
 * row k taking every swap of the panel in order. Swaps in different block
 * columns touch different storage, so the block columns may be taken in
 * any order and at any time before their first use in step k. */
void SP_TakePivots(SP_SNmatrix *sn, int k);
void SP_SwapBlockColumn(SP_SNmatrix *sn, int k, int ub);
/* Asks the memory for the blocks SP_SwapBlockColumn will touch. */
void SP_PrefetchBlockColumn(SP_SNmatrix *sn, int k, int ub);
void _LocalInterchange(SP_SNmatrix *sn, int k, int i, int m, int o);
int _CopyRowToBuffer(SP_SNmatrix *sn, int brow, int offset, double *buffer);
void _CopyBufferToRow(SP_SNmatrix *sn, const double *buffer, int brow, int offset);

/* ---- Numeric factorisation ----------------------------------------- */

/* P A Q = L U in place on the blocks; *status 0, or 1 on every process
 * when a zero pivot was met (then *pivots is null). */
void SP_LUP(SP_SNmatrix *sn, SP_Pivot **pivots, int *status);
/* The working state of SP_LUP: the buffer sizes agreed over all processes
 * (collective), the receive buffers, the pivot vector, the message and
 * interchange state and the block kernels' work block; released after
 * every outstanding send has completed, the pivot vector handed to
 * *pivots when keep is set, else freed. */
void SP_InitNumeric(SP_SNmatrix *sn);
void SP_FinalNumeric(SP_Pivot **pivots, int keep);
void _Factor(SP_SNmatrix *sn, int k, int *zero_pivots);
/* The two halves of _Factor: the panel's numbers (every message of the
 * candidate exchange received within), then its pivot, diagonal-inverse
 * and panel sends. */
void SP_FactorPanel(SP_SNmatrix *sn, int k, int *zero_pivots);
void SP_SendPanel(SP_SNmatrix *sn, int k);
/* Candidate records of the pivot search: SP_rp slots of SP_BlkSize + 3. */
extern double *_Pbuffer;
void _Update(SP_SNmatrix *sn, int l, int a, int mode);
/* _Update on this grid row's own block row l, where ready(sn, l, b, 1)
 * makes U block b of block row l ready (its interchanges, its forming)
 * just before the products of its block column, and ready(sn, l, b, 0)
 * only asks the memory for what that will touch, one block column ahead:
 * each block column is then swapped, formed and updated while its blocks
 * are in cache. */
typedef void (*SP_ReadyBlock)(SP_SNmatrix *sn, int l, int b, int now);
/* Points the panel and block-row receive buffers at those of step l's
 * parity: on a single grid row a step may begin before the last one's
 * update is over, each keeping what it received. */
void SP_SelectStepBuffers(int l);
void SP_UpdateWith(SP_SNmatrix *sn, int l, int a, int mode, SP_ReadyBlock ready);

void SP_InitSblas(void);
void SP_FinalSblas(void);
/* target := target - L x U for an L target (rows compressed by patterns,
 * all width(J) columns) and a U target (all rows, columns compressed). */
void SP_Sdgemmr(int rows, int cols, int inner, const double *lblk, SP_pattern_t lpat, int lrows,
                const double *ublk, SP_pattern_t upat, int ucols, double *target, SP_pattern_t tpat, int trows);
void SP_Sdgemmc(int rows, int cols, int inner, const double *lblk, SP_pattern_t lpat, int lrows,
                const double *ublk, SP_pattern_t upat, int ucols, double *target, SP_pattern_t tpat, int tcols);
/* Whether the processor runs the package's AVX2 and FMA loops. */
static inline int SP_HasFma(void) { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
/* Flops of the block products since the last reset (a process's own). */
extern double SP_gemm_flops;

/* ---- Triangular solves -------------------------------------------- */

/* Solves A x = b with the factors SP_LUP left in sn and its pivots, for the
 * right-hand side rhs given on process 0 (n rows, any number of columns),
 * which receives x. col_perm and row_perm are the ordering's permutations
 * (process 0). Collective over SPLUS_COMM_WORLD. Returns 0, or -1 on every
 * process when some process has no record or no pivots (a factorisation
 * that met a zero pivot) or process 0's right-hand side or permutations do
 * not fit the record: then nothing is sent and rhs is left as it was. */
int SP_TR_Solve(SP_SNmatrix *sn, const SP_Pivot *pivots, SP_DenseMatrix *rhs, const int *col_perm,
                const int *row_perm);
/* Its stages: the right-hand side's blocks to grid column 0, one
 * supernode's row interchanges, the forward and backward sweeps and the
 * gather of the solution to process 0. */
void _Distrib(SP_SNmatrix *sn, const SP_DenseMatrix *rhs);
void _InterchangeRHS(SP_SNmatrix *sn, const SP_Pivot *pivots, int i);
void _LSolve(SP_SNmatrix *sn, const SP_Pivot *pivots);
void _USolve(SP_SNmatrix *sn, const SP_DenseMatrix *rhs);
void _Collect(SP_SNmatrix *sn, SP_DenseMatrix *rhs);
/* In place: row j of the result is row perm[j] of dense, every column. */
void _PermuteBack(SP_DenseMatrix *dense, const int *perm);

/* ---- Drivers -------------------------------------------------------- */

/* Collective set-up of the supernodal structure of matrix (process 0, with
 * its permutations) over the rank and process count given: *sn receives a
 * new record on every process. On process 0 a null *eforest asks for the
 * symbolic factorisation, whose forest (n + 1 heads) and structure are
 * stored through eforest and symfac for the caller to keep and free
 * (_FreeEforest, SP_FreeMatrix); given ones are reused as they are. */
void SP_Initialize1(const SP_SparseMatrix *matrix, int rank, int nproc, const int *col_perm, const int *row_perm,
                    SP_SNmatrix **sn, SP_Eforest **eforest, SP_Matrix **symfac);
/* The same without keeping the symbolic result; SP_Initialize also
 * distributes the values (SP_InitData). */
void SP_Initialize0(const SP_SparseMatrix *matrix, int rank, int nproc, const int *col_perm, const int *row_perm,
                    SP_SNmatrix **sn);
void SP_Initialize(const SP_SparseMatrix *matrix, int rank, int nproc, const int *col_perm, const int *row_perm,
                   SP_SNmatrix **sn);
/* The whole solve with the caller's ordering: set-up, values, numeric
 * factorisation and the substitutions into rhs (process 0), then the
 * release of everything it made. Returns 0; 1 on every process when a zero
 * pivot was met (the substitutions are skipped and rhs keeps its values);
 * -1 when the triangular solve refused rhs or the permutations. */
int SP_Solve(const SP_SparseMatrix *matrix, SP_DenseMatrix *rhs, const int *col_perm, const int *row_perm, int rank,
             int nproc);

/* Position of value in the ascending keys[begin, end), or -1. */
static inline int SP_FindSorted(const int *keys, int begin, int end, int value) {
  int lo = begin, hi = end;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (keys[mid] < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < end && keys[lo] == value ? lo : -1;
}

/* Position of bit e among the set bits of pattern: the bits below it. */
static inline int SP_BitRank(SP_pattern_t pattern, int e) {
  return __builtin_popcount((unsigned)pattern & ((1u << e) - 1u));
}

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPLUS_H */
