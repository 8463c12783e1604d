/* KOV: the C interface of the parallel scientific subroutine library.
 *
 * Every routine is collective over the processes named by its operands and
 * returns an integer code from <kov/kov_errno-c.h>; 0 is success. */
#ifndef KOV_KOV_C_H
#define KOV_KOV_C_H

#include <stdio.h>
#include <kov/kov_errno-c.h>

#if defined(__GNUC__)
#define KOV_API __attribute__((visibility("default")))
#else
#define KOV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles: a dense array or sparse matrix, and a process grid. */
/* In C++ the enumerations below take int as their underlying type, so that
 * any int a C caller passes is a value of the type. */
#ifdef __cplusplus
#define KOV_ENUM_INT : int
#else
#define KOV_ENUM_INT
#endif

typedef void *KOV_array_t;
typedef void *KOV_pgrid_t;

typedef int KOV_boolean_t;

/* Element type codes. */
typedef enum KOV_ENUM_INT {
  KOV_TYPE_INT4 = 128,
  KOV_TYPE_INT8 = 256,
  KOV_TYPE_REAL4 = 1024,
  KOV_TYPE_REAL8 = 2048,
  KOV_TYPE_CMPX8 = 0x4000,
  KOV_TYPE_CMPX16 = 0x8000
} KOV_data_type;

typedef struct {
  float real, imag;
} KOV_cmpx8;

typedef struct {
  double real, imag;
} KOV_cmpx16;

/* Attribute kinds for KOV_get_attribute. */
typedef enum KOV_ENUM_INT {
  KOV_ELEM_TYPE = 1,
  KOV_ELEM_SIZE,
  KOV_RANK,
  KOV_EXTENT,
  KOV_NONZEROS,
  KOV_BLOCK_SIZE,
  KOV_BLOCK_START,
  KOV_SGRID_SIZE,
  KOV_AXIS_LOCAL,
  KOV_SGRID_ADDR,
  KOV_RIDX_SGRID_ADDR,
  KOV_CIDX_SGRID_ADDR,
  KOV_NZRS_SGRID_ADDR,
  KOV_RIDX_SGRID_SIZE,
  KOV_CIDX_SGRID_SIZE,
  KOV_NZRS_SGRID_SIZE,
  KOV_MAJOR,
  KOV_ALLOC_TYPE,
  KOV_SHARED_ADDR,
  KOV_COORD,
  KOV_ON_SINGLE_SMP,
  KOV_PGRID_DESC,
  KOV_SCALAPACK_DESC,
  KOV_SPARSE_FORMAT
} KOV_attr_type;

/* How the local storage of an array is obtained. */
typedef enum KOV_ENUM_INT {
  KOV_USE_MALLOC = 0,
  KOV_USE_MEMALIGN64 = 1,
  KOV_USE_MMAP = 2,
  KOV_USE_SHMGET = 3,
  KOV_DONOT_ALLOCATE = 4
} KOV_alloc_type;

/* Element-wise and reduction operators. */
typedef enum KOV_ENUM_INT {
  KOV_OP_MUL = 1,
  KOV_OP_DIV,
  KOV_OP_PLUS,
  KOV_OP_MINUS,
  KOV_OP_MAX,
  KOV_OP_MIN,
  KOV_OP_SUM,
  KOV_OP_CMUL,
  KOV_OP_ABS,
  KOV_OP_INV,
  KOV_OP_EXP,
  KOV_OP_LOG,
  KOV_OP_LOG2,
  KOV_OP_POW2,
  KOV_OP_ASSIGN
} KOV_op_type;

/* Sparse storage forms. */
typedef enum KOV_ENUM_INT {
  KOV_SPARSE_COO = 1,
  KOV_SPARSE_CSR = 2,
  KOV_SPARSE_VBR = 3,
  KOV_SPARSE_CSC = 4
} KOV_sparse_storage_t;

/* Kinds of random sparse matrices. */
typedef enum KOV_ENUM_INT {
  KOV_SPARSE_RAND = 1,  /* general */
  KOV_SPARSE_DRND = 2,  /* general with the whole diagonal */
  KOV_SPARSE_SRND = 3,  /* symmetric */
  KOV_SPARSE_DSRN = 4,  /* symmetric with the whole diagonal */
  KOV_SPARSE_PDSYM = 5, /* not generated: always refused */
  KOV_SPARSE_DSPD = 6   /* symmetric with the whole diagonal, positive definite */
} KOV_sparse_rand_t;

/* Order of a local subgrid or of a process grid. */
typedef enum KOV_ENUM_INT { VRENK_MAJOR_ROW = 1, VRENK_MAJOR_COLUMN = 2 } VRENK_majorness_e;

/* System timers 0 to 8, one per kind of MPI call; 10 to 63 belong to users. */
typedef enum KOV_ENUM_INT {
  VRENK_Bcast = 0,
  VRENK_Allreduce,
  VRENK_Reduce,
  VRENK_Sendrecv,
  VRENK_Irecv,
  VRENK_Recv,
  VRENK_Isend,
  VRENK_Rsend,
  VRENK_Send
} VRENK_timer_e;

/* Start-up and shut-down. */
KOV_API int KOV_init(void);
KOV_API int KOV_exit(void);

/* Safety levels 0 (default), 2, 5 and 9. */
KOV_API int KOV_set_safety(int level);
KOV_API int KOV_get_safety(void);

/* Dense arrays: rank 1 to 31; axis_is_local and the optional arrays of
 * KOV_declare_detailed may be NULL. */
KOV_API int KOV_declare(KOV_array_t *a, int rank, int *extents, KOV_data_type type,
                        KOV_boolean_t *axis_is_local, KOV_alloc_type kind);
KOV_API int KOV_declare_detailed(KOV_array_t *a, void *address, int rank, int *extents,
                                 KOV_data_type type, int *block_sizes, int *block_starts,
                                 KOV_boolean_t *axis_is_local, KOV_pgrid_t grid,
                                 KOV_alloc_type kind);
KOV_API int KOV_free(KOV_array_t *a);
KOV_API int KOV_get_attribute(void *handle, KOV_attr_type kind, int axis, void *value);
KOV_API int KOV_to_ScaLAPACK_desc(KOV_array_t a, int *desc, int *type, void **address);
KOV_API int KOV_from_ScaLAPACK_desc(KOV_array_t *a, int *desc, int type, void *address);
KOV_API int KOV_describe(void *handle, int process);
KOV_API int KOV_zero_elements(KOV_array_t a);

/* Sparse matrices. */
/* *A := a new m x n sparse matrix in storage form stype (KOV_SPARSE_COO,
 * _CSR or _CSC) from three distributed dense 1-D arrays, indices 0-based:
 * COO index1 the row and index2 the column of each entry; CSR index1 the
 * m + 1 row pointers, index2 the column indices; CSC index1 the n + 1
 * column pointers, index2 the row indices. values (any element type) and
 * the integer index arrays are copied; the caller keeps them. Collective
 * over the arrays' grids. */
KOV_API int KOV_declare_sparse(KOV_array_t *A, int stype, int m, int n, KOV_array_t index1,
                               KOV_array_t index2, KOV_array_t values);
/* Frees the sparse matrix *A and sets *A to null: 31 for a null handle,
 * 11 for a handle that is not a sparse matrix. Local; reports nothing. */
KOV_API int KOV_free_sparse(KOV_array_t *A);

/* The sparse matrix-vector product: y := A x for a sparse matrix A of m
 * rows and n columns in any storage form, a rank-1 x of n and y of m
 * elements, all three of one floating element type; x and y in any
 * layout. Collective over all processes; y is untouched when the call is
 * refused. */
KOV_API int KOV_matvec_sparse(KOV_array_t y, KOV_array_t A, KOV_array_t x);

/* Sparse storage conversion. */
/* *B := a new sparse matrix holding A's entries in storage form stype: COO,
 * CSR and CSC into one another or into KOV_SPARSE_VBR, VBR into COO, CSR
 * or CSC. For a VBR target mb, nb and the 0-based partitions rpntr (mb + 1
 * first rows of the block rows) and cpntr (nb + 1 first columns of the
 * block columns) give the blocks; mb = nb = 0 with both arrays null finds
 * them. A VBR source gives every stored block position as an entry, and a
 * VBR result stores its blocks' zeros. A COO result lies on the default
 * grid in blocks of ceil(nnz / P) entries, the other forms on A's grid. A
 * is unchanged. Collective. */
KOV_API int KOV_convert_sparse(KOV_array_t A, KOV_array_t *B, int stype, int mb, int nb,
                               int *rpntr, int *cpntr);

/* Sparse matrix files, listings and random sparse matrices. */
/* *A := a new m x n matrix of nnz stored values in form stype and element
 * type type (float, double, complex or double complex) read from the text
 * file named file (its whole name, up to the NUL); format "ascii". The
 * file's indices are 0-based. Codes: 272 form, 14 extents or a count line
 * that differs, 12 type, 502 format, 501 name too long, 503 open, 110 the
 * file ends early, 274 indices or structure out of range, 505 text that is
 * not a number. Collective; the I/O process reads. */
KOV_API int KOV_read_sparse(KOV_array_t *A, KOV_sparse_storage_t stype, int m, int n, int nnz,
                            KOV_data_type type, const char *file, const char *format);
/* Writes A in form stype (converting a copy when A is held in another)
 * into the file named file, 0-based; format "ascii". 504 when a write, the
 * flush or the close fails. Collective; the I/O process writes. */
KOV_API int KOV_write_sparse(KOV_array_t A, KOV_sparse_storage_t stype, const char *file,
                             const char *format);
/* Lists A on standard output, one line per stored value, 0-based. */
KOV_API int KOV_print_sparse(KOV_array_t A);
/* *A := a new random sparse matrix of form stype and kind kind: m x n
 * with about m n density entries (COO, CSR, CSC), or for KOV_SPARSE_VBR mb
 * = m by nb = n blocks over the 0-based partitions rpntr and cpntr (kinds
 * 1 and 2). The result depends on the arguments and the seed only.
 * Collective; prints nothing. */
KOV_API int KOV_rand_sparse(KOV_array_t *A, KOV_sparse_storage_t stype, KOV_sparse_rand_t kind,
                            int m, int n, float density, KOV_data_type type, int seed,
                            int *rpntr, int *cpntr);

/* Copies a into b: the same element type, rank and extents, any layouts,
 * grids and block sizes. Collective over the processes of both grids. */
KOV_API int KOV_copy_array(KOV_array_t a, KOV_array_t b);

/* Copies a strided section of a into a strided section of b: per axis the
 * lower and (inclusive) upper bound and a stride of at least 1; source axis
 * i pairs with destination axis perm[i] (perm may be NULL). */
KOV_API int KOV_copy_array_detailed(KOV_array_t a, KOV_array_t b, int *lower_a, int *upper_a,
                                    int *stride_a, int *lower_b, int *upper_b, int *stride_b,
                                    int *perm);

/* The same with exclusive upper bounds and strides of either sign (a
 * negative stride walks down from its lower bound to above its upper). */
KOV_API int KOV_ast(KOV_array_t a, KOV_array_t b, int *lb_a, int *ub_a, int *st_a, int *lb_b,
                    int *ub_b, int *st_b, int *perm);

/* Shifts a circularly along one axis (from 0): the element at index i
 * moves to (i + shift) mod extent, with -extent < shift < extent. */
KOV_API int KOV_cshift(KOV_array_t a, int axis, int shift);

/* Axis permutations: destination axis i is source axis perm[i]. */

/* Permutes the axes of a into b, which must be declared with b's extent
 * along axis i equal to a's along perm[i]; perm holds rank(a) distinct axes
 * from 0. Collective. */
KOV_API int KOV_trans(KOV_array_t a, KOV_array_t b, int *perm);

/* Element-wise operations and reductions. */
/* a = a op b element by element over this process's local subgrid (MUL,
 * DIV, PLUS, MINUS, MAX, MIN, CMUL); nothing is exchanged. Codes are
 * returned, never reported. */
KOV_API int KOV_array_op2(KOV_array_t a, KOV_array_t b, KOV_op_type op);
KOV_API int VRENK_array_op2(void *a, void *b, int op);
/* v = v op *s for every local element of a dense array or stored value of
 * a sparse matrix (MUL, DIV, PLUS, MINUS, ASSIGN); *s has the array's
 * element type. Codes are returned, never reported. */
KOV_API int KOV_array_scalar_op2(KOV_array_t a, void *s, KOV_op_type op);
KOV_API int VRENK_array_scalar_op2(void *desc, void *s, int op);
/* ABS, MINUS (every type) or EXP (floating types) in place. */
KOV_API int KOV_array_op1(KOV_array_t a, KOV_op_type op);
/* MAX, MIN or SUM of every element into *result (one element of the
 * array's type) on every process of the array's grid; complex MAX and MIN
 * compare squared moduli. */
KOV_API int KOV_reduce(KOV_array_t a, KOV_op_type op, void *result);
KOV_API int VRENK_reduce(void *a, int op, void *result);
/* b = MAX, MIN or SUM of a along axis (from 0); b has a's element type and
 * a's extents without that axis. */
KOV_API int KOV_reduce_axis(KOV_array_t a, KOV_op_type op, int axis, KOV_array_t b);

/* Single elements, forall over elements and indices, ramps. */
/* One element at 0-based coordinates, value one element of the array's
 * type (integer8 arrays answer 12). Every process of the grid calls alike;
 * get gives the value to every grid process, the _on_proc forms move it
 * between the owner and process proc (a rank of the world, inside the
 * array's grid, else 22) only. */
KOV_API int KOV_set_array_element(KOV_array_t a, int *coordinates, void *value);
KOV_API int KOV_set_array_element_on_proc(KOV_array_t a, int *coordinates, void *value, int proc);
KOV_API int KOV_get_array_element(KOV_array_t a, int *coordinates, void *value);
KOV_API int KOV_get_array_element_on_proc(KOV_array_t a, int *coordinates, void *value, int proc);

/* Forall: fn_type 1 calls fn(element address, arg) for every local
 * element in storage order, 2 calls fn(local data, local count, arg) once
 * per process, 3 calls fn(element address, int global index[rank], arg)
 * for every local element of the array or of the subsection (one range per
 * axis, bounds from 0 and both included), axis 0 fastest. arg is null. */
typedef void (*KOV_forall_fn)(void);
typedef struct KOV_index_range_s {
  int lower, upper, stride;
} KOV_index_range_t;
KOV_API int KOV_forall(KOV_array_t a, KOV_forall_fn fn, int fn_type, KOV_index_range_t *subsection);

/* Fills every element with its 0-based linear global index in the array's
 * majorness. */
KOV_API int KOV_ramp(KOV_array_t a);

/* Printing arrays and reading and writing array files. */
/* Prints every element (or the section: 0-based bounds, both included,
 * strides of at least 1) on the I/O process's standard output, one line
 * "(i,j,...)  value" per element, first index fastest. Collective; the
 * code is returned without a message. */
KOV_API int KOV_print_array(KOV_array_t a);
KOV_API int KOV_print_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st);
/* Files of plain elements, first index fastest, no header: format "ascii"
 * (one element per line) or "binary" (native bytes), chosen by the first
 * word of format in any case. Collective; every process answers the I/O
 * process's code: 502 format, 503 open, 110 input ended, 505 text that
 * does not convert, 504 a failing write or a binary file longer than the
 * section, 38 a bad section (checked before the file is touched). */
KOV_API int KOV_write_array(KOV_array_t a, const char *name, const char *format);
KOV_API int KOV_read_array(KOV_array_t a, const char *name, const char *format);
KOV_API int KOV_write_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st,
                                const char *name, const char *format);
KOV_API int KOV_read_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st,
                               const char *name, const char *format);
/* Diagnostics of one process, not collective: the process whose number
 * is *proc prints its own subgrid, one numbered element per line; and
 * count elements of data at the given stride (type integer, float, double,
 * complex or double complex), each with its running number when
 * show_index is set and followed by a newline or by two blanks. */
KOV_API void VRENK_print_local_array(KOV_array_t a, int *proc, int *ierr);
KOV_API void VRENK_printf_vector(const void *data, int type, int count, int stride, int newline,
                                 int show_index);

/* Cholesky factor (A = U^H U, U in the upper triangle), solve and full
 * inverse of every instance of the matrix on axes row_axis < col_axis. */
KOV_API int KOV_cholesky_factor(KOV_array_t a, int row_axis, int col_axis);
KOV_API int KOV_cholesky_solve(KOV_array_t a, int row_axis, int col_axis, KOV_array_t b);
KOV_API int KOV_cholesky_invert(KOV_array_t a, int row_axis, int col_axis);

/* Reciprocal condition numbers, norm 1 (one-norm) or 0 (infinity-norm):
 * of one rank-2 matrix into *rcond (a float for float and complex, a
 * double for double and double_complex), or of every instance on axes
 * row_axis < col_axis into r, of rank(a) - 2 and a's real type. */
KOV_API int KOV_gbl_condition_number(void *rcond, KOV_array_t a, int norm);
KOV_API int KOV_condition_number(KOV_array_t r, KOV_array_t a, int row_axis, int col_axis, int norm);

/* Eigenvalues (into e, a's axes without col_axis, a's real type) and, when
 * vectors is non-zero, eigenvectors (into v, a's shape) of every symmetric
 * or Hermitian instance on axes row_axis < col_axis; m (int32, extent 2
 * along row_axis) receives (found, vectors computed) per instance. range 0:
 * all; 1: in (vl, vu], bounds two reals of a's precision; 2: indices il to
 * iu, 0-based, bounds two ints. tolerances: (abstol, orfac), reals of a's
 * precision. */
KOV_API int KOV_sym_eigen(KOV_array_t a, int row_axis, int col_axis, KOV_array_t e, KOV_array_t v, KOV_array_t m,
                          int vectors, int range, void *bounds, void *tolerances);

/* QR factorisation, least squares and singular values.
 * Every instance of the matrix on row_axis and col_axis (m x n, k =
 * min(m, n)); every other axis counts instances. KOV_qr_factor overwrites
 * a with R and the reflectors and writes a setup id (the id is written even
 * when the factorisation fails with 1000); KOV_qr_free sets it to -1.
 * KOV_qr_solve (m >= n) overwrites b (m rows, any number of right-hand
 * sides) with the least-squares solution in its first n rows. KOV_get_qr
 * writes Q (m x k) and R (k x n), either may be NULL. KOV_gen_lsq solves
 * min ||A X - B|| (m >= n) or the minimum-norm problem (m < n), b having
 * max(m, n) rows. KOV_gen_svd (float and double) writes the k singular
 * values along s's sv_axis, and U (m x k) and V^T (k x n) when jobu / jobv
 * is 'V'. */
KOV_API int KOV_qr_factor(KOV_array_t a, int row_axis, int col_axis, int *setup_id);
KOV_API int KOV_qr_free(int *setup_id);
KOV_API int KOV_qr_solve(KOV_array_t a, KOV_array_t b, int setup_id);
KOV_API int KOV_get_qr(KOV_array_t a, KOV_array_t q, KOV_array_t r, int setup_id);
KOV_API int KOV_gen_lsq(KOV_array_t a, KOV_array_t b, int row_axis, int col_axis);
KOV_API int KOV_gen_svd(KOV_array_t a, KOV_array_t u, KOV_array_t s, KOV_array_t v, char jobu, char jobv,
                        int row_axis, int col_axis, int sv_axis);

/* Banded and tridiagonal solvers.
 * Banded: a's row_axis holds 2 (kl + ku) + 1 rows of band storage (matrix
 * element (i, j) at row kl + 2 ku + i - j of column j), its col_axis the n
 * columns; every other axis counts instances. The factor overwrites a (or
 * a copy kept by the setup) and writes the setup id; the solve overwrites
 * b (rows n on b_row_axis, right-hand sides on b_col_axis).
 * Tridiagonal: d, du, dl hold the diagonal, super- and sub-diagonal along
 * axis (du's last and dl's first entry unused); b has one axis more. The
 * free entries set the id to 0. */
KOV_API int KOV_gen_band_factor(KOV_array_t a, int kl, int ku, int *setup_id, int row_axis, int col_axis);
KOV_API int KOV_gen_band_solve(KOV_array_t a, int kl, int ku, int setup_id, int row_axis, int col_axis,
                               KOV_array_t b, int b_row_axis, int b_col_axis);
KOV_API int KOV_gen_band_free_factors(int *setup_id);
KOV_API int KOV_gen_trid_factor(KOV_array_t d, KOV_array_t du, KOV_array_t dl, int *setup_id, int axis);
KOV_API int KOV_gen_trid_solve(KOV_array_t d, KOV_array_t du, KOV_array_t dl, int setup_id, KOV_array_t b,
                               int axis, int b_row_axis, int b_col_axis);
KOV_API int KOV_gen_trid_free_factors(int *setup_id);

/* Process grids: rank 0 to 31, majorness VRENK_MAJOR_ROW or
 * VRENK_MAJOR_COLUMN; nprocs < 1 ignores the process list (processes in
 * rank order). Equal requests share one grid. */
KOV_API int KOV_set_process_grid(KOV_pgrid_t *grid, int rank, int major, int *extents,
                                 int nprocs, int *procs);
KOV_API int KOV_free_process_grid(KOV_pgrid_t *grid);

/* Process-wide facts. */
KOV_API int VRENK_get_nprocs(int *nprocs);
KOV_API int VRENK_get_myrank(int *rank);
KOV_API void VRENK_get_mynode_id(int *id, int *ierr);
KOV_API void VRENK_barrier(void);
KOV_API int VRENK_set_spokesnode(int process);
KOV_API int VRENK_get_spokesnode(int *process);
KOV_API int VRENK_version(FILE *stream);

/* Wall-clock timers; indices 0 to 63, timing switched on by KOV_TIMER=on. */
KOV_API int VRENK_timerInit(int index);
KOV_API int VRENK_timerOn(int index);
KOV_API int VRENK_timerOff(int index);
KOV_API int VRENK_timerRead(int index, double *seconds);
KOV_API int VRENK_timerReadMax(int index, double *seconds);
KOV_API double VRENK_dclock(void);

/* Block-cyclic local count (arguments by address, as from Fortran). */
KOV_API int vrenk_numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);

/* Debugger support: the entries a parallel debugger calls to read arrays. */

/* A parallel debugger calls these in every process of the program, the
 * collective ones (data, layout, assignment) in all of them with the same
 * arguments. A section is an axis count followed by one (lower, upper,
 * stride) triple of ints per axis: 0-based, both bounds included, stride at
 * least 1. The records live in the library and serve one request at a
 * time; a handle that is not a live dense array, or a section the records
 * cannot hold or the array does not contain, is answered "not valid". */

/* Axes the bounds record describes, and triples a fetch or an assignment
 * takes. */
#define TRELL_KOV_MAX_AXES 7
#define TRELL_KOV_MAX_TRIPLES 8

/* Debugger type codes: 1 integer (also for 8-byte integers, whose element
 * size 8 tells them apart), 2 float, 3 double, 4 complex, 5 double complex,
 * 6 any other. */
typedef struct TRELL_kov_bounds_s {
  int valid; /* 1 when the last handle examined is a dense array of at most
                TRELL_KOV_MAX_AXES axes; otherwise 0 and the rest unchanged */
  int type;
  int size;  /* bytes per element */
  int rank;
  int lower[TRELL_KOV_MAX_AXES]; /* 0 */
  int upper[TRELL_KOV_MAX_AXES]; /* extent - 1 */
} TRELL_kov_bounds_t;

/* A fetched section, held on every process in section order (first index
 * fastest): copy is the gathered array (null for a single element), data
 * the section's bytes on this process. */
typedef struct TRELL_kov_replicated_s {
  KOV_array_t copy;
  void *data;
} TRELL_kov_replicated_t;

/* The assignment's buffers, which the debugger fills with the section's new
 * values in section order. */
typedef struct TRELL_kov_mem_s {
  void *buffer;
  void *extra; /* one element */
  int word;    /* cleared by each assignment */
} TRELL_kov_mem_t;

/* Set to 1 by KOV_init; never cleared. */
extern KOV_API volatile int TRELL_kov_initialized;
KOV_API int TRELL_kov_init(void);
/* Refreshes the bounds record for a and returns it. Local. */
KOV_API TRELL_kov_bounds_t *TRELL_kov_get_adims(KOV_array_t a);
/* The section's bytes on this process, or null. Collective. */
KOV_API void *TRELL_kov_get_data(KOV_array_t a, int count, ...);
/* Releases this process's part of the last fetch. Local. */
KOV_API void TRELL_kov_free_data(void);
/* A new array (the caller's, to free) of one 16-bit owner rank per section
 * element in section order, or null. Collective. */
KOV_API short *TRELL_kov_get_layout(KOV_array_t a, int count, ...);
/* Buffers for count elements of esize bytes, and one extra element when
 * extra is not 0; null for count 0. Local. */
KOV_API TRELL_kov_mem_t *TRELL_kov_alloc_mem(int count, int esize, int extra);
/* Stores the buffer into the section and releases the buffers: 1, or 0 when
 * the request is not valid, which changes nothing. Collective. */
KOV_API int TRELL_kov_do_assign(KOV_array_t a, int count, ...);

/* LU factorisation, solve, inversion and their setups. */
KOV_API int KOV_lu_factor(KOV_array_t a, int row_axis, int col_axis, int *setup_id);
KOV_API int KOV_lu_solve(KOV_array_t b, KOV_array_t a, int *setup_id);
KOV_API int KOV_lu_invert(KOV_array_t a, int *setup_id);
KOV_API int KOV_lu_deallocate(int *setup_id);

/* Matrix multiply.
 * C := C + op(A) op(B) (plain), C := op(A) op(B) (_noadd) and
 * C := D + op(A) op(B) (_addto), for every instance of the axes other than
 * the 0-based row and column axes; op is the transpose for _t1 (A) and _t2
 * (B), the conjugate transpose for _h1 and _h2. Collective over C's grid. */
KOV_API int KOV_mat_mult(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d, int row,
                               int col);
KOV_API int KOV_mat_mult_t1(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_t1_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_t1_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                                  int row, int col);
KOV_API int KOV_mat_mult_t2(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_t2_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_t2_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                                  int row, int col);
KOV_API int KOV_mat_mult_t1_t2(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_t1_t2_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_t1_t2_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                                     int row, int col);
KOV_API int KOV_mat_mult_h1(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_h1_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_h1_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                                  int row, int col);
KOV_API int KOV_mat_mult_h2(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_h2_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col);
KOV_API int KOV_mat_mult_h2_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                        int row, int col);

/* Matrix-vector multiply and outer product. */
/* For every instance (every combination of a's axes other than row_axis
 * and col_axis): y := y + op(a) x, where y's axis y_axis runs along a's
 * rows and x's axis x_axis along a's columns, and y's and x's other axes
 * match a's instance axes in order (y and x have rank(a) - 1). _noadd
 * overwrites y, _addto gives y := v + op(a) x, _c1 takes op(a) as the
 * element-wise conjugate of a (complex types). Float, double, complex or
 * double complex elements, one type for all; axes from 0. Collective. */
KOV_API int KOV_mat_vec_mult(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis,
                             int row_axis, int col_axis, int x_axis);
KOV_API int KOV_mat_vec_mult_noadd(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis,
                                   int row_axis, int col_axis, int x_axis);
KOV_API int KOV_mat_vec_mult_addto(KOV_array_t y, KOV_array_t a, KOV_array_t x, KOV_array_t v,
                                   int y_axis, int row_axis, int col_axis, int x_axis);
KOV_API int KOV_mat_vec_mult_c1(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis,
                                int row_axis, int col_axis, int x_axis);
KOV_API int KOV_mat_vec_mult_c1_noadd(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis,
                                      int row_axis, int col_axis, int x_axis);
KOV_API int KOV_mat_vec_mult_c1_addto(KOV_array_t y, KOV_array_t a, KOV_array_t x, KOV_array_t v,
                                      int y_axis, int row_axis, int col_axis, int x_axis);
/* For every instance: a := a + x op(y)^T, x's axis x_axis along a's rows,
 * y's axis y_axis along a's columns. _noadd overwrites a, _addto gives
 * a := b + x op(y)^T, _c2 takes op(y) as the conjugate of y, so that the
 * update is a + x y^H (complex types). Collective. */
KOV_API int KOV_outer_prod(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis,
                           int col_axis, int x_axis, int y_axis);
KOV_API int KOV_outer_prod_noadd(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis,
                                 int col_axis, int x_axis, int y_axis);
KOV_API int KOV_outer_prod_addto(KOV_array_t a, KOV_array_t x, KOV_array_t y, KOV_array_t b,
                                 int row_axis, int col_axis, int x_axis, int y_axis);
KOV_API int KOV_outer_prod_c2(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis,
                              int col_axis, int x_axis, int y_axis);
KOV_API int KOV_outer_prod_c2_noadd(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis,
                                    int col_axis, int x_axis, int y_axis);
KOV_API int KOV_outer_prod_c2_addto(KOV_array_t a, KOV_array_t x, KOV_array_t y, KOV_array_t b,
                                    int row_axis, int col_axis, int x_axis, int y_axis);

/* Inner products and 2-norms. */
/* *result (one element of a's type on every process) := *result + sum of
 * a(i) b(i) over two vectors of the same extent, type and block start; the
 * _noadd forms start from zero, the _addto forms from *addend, the _c1
 * forms conjugate a (complex types only). */
KOV_API int KOV_gbl_inner_prod(void *result, KOV_array_t a, KOV_array_t b);
KOV_API int KOV_gbl_inner_prod_noadd(void *result, KOV_array_t a, KOV_array_t b);
KOV_API int KOV_gbl_inner_prod_addto(void *result, KOV_array_t a, KOV_array_t b, void *addend);
KOV_API int KOV_gbl_inner_prod_c1(void *result, KOV_array_t a, KOV_array_t b);
KOV_API int KOV_gbl_inner_prod_c1_noadd(void *result, KOV_array_t a, KOV_array_t b);
KOV_API int KOV_gbl_inner_prod_c1_addto(void *result, KOV_array_t a, KOV_array_t b, void *addend);
/* Per instance, c += the inner product of a's vector along a_axis with b's
 * along b_axis (axes from 0); c has a's rank minus one and a's type, its
 * axes those of a without a_axis. _noadd overwrites c, _addto starts from
 * d, _c1 conjugates a. */
KOV_API int KOV_inner_prod(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis, int b_axis);
KOV_API int KOV_inner_prod_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis,
                                 int b_axis);
KOV_API int KOV_inner_prod_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                                 int a_axis, int b_axis);
KOV_API int KOV_inner_prod_c1(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis,
                              int b_axis);
KOV_API int KOV_inner_prod_c1_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis,
                                    int b_axis);
KOV_API int KOV_inner_prod_c1_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                                    int a_axis, int b_axis);
/* *result := the Euclidean norm of the vector a (float for float and
 * complex a, double for double and double_complex a). */
KOV_API int KOV_gbl_2_norm(void *result, KOV_array_t a);
/* Per instance, r := the Euclidean norm of a's vector along axis (from 0);
 * r has a's rank minus one and the real type of a's precision. */
KOV_API int KOV_2_norm(KOV_array_t r, KOV_array_t a, int axis);

/* The Walsh-Hadamard transform of a rank-1 or rank-2 array, in natural
 * order and without scaling (integers wrap around). KOV_walsh_setup makes
 * a setup for A's shape (pair (a, b) with a * b = N for rank 1, both powers
 * of two; read for rank 1 only) and writes its id, -1 on failure; the setup
 * and its free return their codes without a report. KOV_walsh needs B of
 * the transposed shape (rank 1: the same length), distinct from A: back 1
 * leaves the transform in A, back 2 leaves it transposed in B (rank 1:
 * B[k1 + b k0] = X[k0 + a k1]) and the column transforms in A.
 * KOV_walsh_free_setup sets the id to 0. */
KOV_API int KOV_walsh_setup(KOV_array_t a, int *setup_id, int *pair);
KOV_API int KOV_walsh(KOV_array_t a, KOV_array_t b, int setup_id, int *back);
KOV_API int KOV_walsh_free_setup(int *setup_id);
/* The complex FFT of a complex or double_complex array, in place and
 * unnormalised: KOV_fft (exponent -2 pi i) and KOV_ifft (+2 pi i) over
 * every axis of an array of rank 1 to 3, KOV_fft_detailed along one axis
 * (from 0) of any rank, iflag +1 forward and -1 inverse. A forward
 * transform and an inverse one multiply by the product of the transformed
 * lengths. KOV_fft_setup makes a setup for A's type, shape and layout and
 * writes its id (-1 first, and on failure); a transform refuses a setup
 * made for another array with KOV_ERR_ARG_SETUP. A distributed rank-1
 * array of extent N over P processes needs N mod P^2 = 0. */
KOV_API int KOV_fft(KOV_array_t a, int setup_id);
KOV_API int KOV_ifft(KOV_array_t a, int setup_id);
KOV_API int KOV_fft_detailed(KOV_array_t a, int setup_id, int iflag, int axis);
KOV_API int KOV_fft_setup(KOV_array_t a, int *setup_id);
KOV_API int KOV_fft_free_setup(int setup_id);
/* Real-to-complex FFTs of a float or double array of rank 1 to 3, in
 * place and unscaled, with the exponent -2 pi i. KOV_rc_fft overwrites the
 * real array with the packed half of its spectrum, KOV_cr_fft reads that
 * layout back into reals; a forward and inverse pair multiplies by the
 * element count (by N/2 for a distributed rank-1 array). KOV_rc_fft_setup
 * makes the tables of A's shape, type and layout and writes their id (-1
 * on failure: 13 rank, 36 element type, 37 odd extent on one process, 14
 * extents the grid's processes cannot split); a transform given an id that
 * is not a real FFT setup of such an array answers 33. Every process of the
 * world makes the setup, transform and free calls alike. */
KOV_API int KOV_rc_fft_setup(KOV_array_t a, int *setup_id);
KOV_API int KOV_rc_fft(KOV_array_t a, int setup_id);
KOV_API int KOV_cr_fft(KOV_array_t a, int setup_id);
KOV_API int KOV_rc_fft_free_setup(int setup_id);
/* The orthonormal cosine transform of a float or double array of rank 1
 * to 3, in place along every axis: direction -1 the type II transform,
 * y[k] = sqrt(2/N) e(k) sum over n of x[n] cos(pi k (2n + 1) / (2N)) with
 * e(0) = 1/sqrt 2 and e(k) = 1 otherwise, and +1 its inverse, the type III
 * transform. KOV_dct_iv_setup makes a setup for A's type, shape and layout
 * and writes its id (-1 first, and on failure: 13 rank, 36 element type,
 * 37 odd extent on one process, 14 extents the grid's processes cannot
 * split, printed; 111 for rank 1 on an odd process count other than 1);
 * KOV_dct_iv answers 33 for an id that is not a cosine setup of such an
 * array and 104 for another direction; the free sets the id to -1 (33 for
 * an unknown id). Every process of the world makes the calls alike. */
KOV_API int KOV_dct_iv_setup(KOV_array_t a, int *setup_id);
KOV_API int KOV_dct_iv(KOV_array_t a, int setup_id, int direction);
KOV_API int KOV_dct_iv_free_setup(int *setup_id);
/* Convolution (KOV_conv), deconvolution (KOV_deconv), correlation
 * (KOV_corr) and autocorrelation (KOV_acorr) of float, double, complex or
 * double_complex arrays of rank 1 or 2, through FFTs. The results are
 * cyclic over C's extents (A's for deconvolution), the operands padded with
 * zeros to them: c(k) = sum over l of a(k-l) b(l) for the convolution,
 * c(k) = sum over l of a(l+k) conj(b(l)) for the correlation (b = a for
 * the autocorrelation), indices modulo the extent on each axis, so lag k
 * stands at position k and negative lags at the end; the deconvolution
 * divides A's spectrum by B's. Extents per axis: conv C >= A and C >= B;
 * deconv A >= B and A >= C; corr C >= 2 max(A, B) - 1; acorr C >= 2A - 1.
 * The result is normalised. A setup (made by any of the four setup entries
 * for the call's operands, freed by any of the four frees) holds the FFT
 * setup of the transform size; a transform given an id that is not such a
 * setup answers 33. Operands that already have the engine layout (every
 * axis but the last whole, the last in blocks of ceil(n / P) over A's
 * grid) and the transform size are overwritten with intermediate data.
 * The transforms report nothing; the setups report their codes. */
KOV_API int KOV_conv(KOV_array_t a, KOV_array_t b, KOV_array_t c, int setup_id);
KOV_API int KOV_deconv(KOV_array_t a, KOV_array_t b, KOV_array_t c, int setup_id);
KOV_API int KOV_corr(KOV_array_t a, KOV_array_t b, KOV_array_t c, int setup_id);
KOV_API int KOV_acorr(KOV_array_t a, KOV_array_t c, int setup_id);
KOV_API int KOV_conv_setup(KOV_array_t a, KOV_array_t b, KOV_array_t c, int *setup_id);
KOV_API int KOV_deconv_setup(KOV_array_t a, KOV_array_t b, KOV_array_t c, int *setup_id);
KOV_API int KOV_corr_setup(KOV_array_t a, KOV_array_t b, KOV_array_t c, int *setup_id);
KOV_API int KOV_acorr_setup(KOV_array_t a, KOV_array_t c, int *setup_id);
KOV_API int KOV_conv_free_setup(int setup_id);
KOV_API int KOV_deconv_free_setup(int setup_id);
KOV_API int KOV_corr_free_setup(int setup_id);
KOV_API int KOV_acorr_free_setup(int setup_id);
/* Option pricing by finite differences. Every input is read on rank 0 and
 * broadcast in place. The real arrays (expiry, dividend and sampling
 * dates, the corners) and *tol are of the value array's element type
 * (float or double); the results are rank-1 arrays of extent n, one per
 * interior asset price S_i = S_min (S_max/S_min)^(i/(n+1)), in any layout.
 * KOV_fin_fd_1D prices standard (payoff 0), cash-or-nothing (10) and
 * asset-or-nothing (11) calls (0) and puts (1), European (style 0),
 * American (1) or exercisable on the expiry dates (2), with a dividend
 * yield and cash dividends; KOV_fin_fd_2D prices the average-rate option
 * (payoff 22) on the average of the asset price at the sampling dates, its
 * mesh spanned by two corners (asset price, average) and points = {n, m}.
 * On return *tol holds the solver's achieved change sum and *limit the
 * total solver iterations; delta, gamma, vega and rho (and, for the
 * average-rate option, theta) are written only when sens is non-zero. */
KOV_API int KOV_fin_fd_1D(double strike, double rate, double yield, double sigma, void *expiry, int n_expiry,
                          void *div_time, int n_div, void *div_amount, int payoff, int put, int style, int sens,
                          double end_a, double end_b, int n, int steps, void *tol, int *limit,
                          KOV_array_t *values, KOV_array_t *prices, KOV_array_t *delta, KOV_array_t *gamma,
                          KOV_array_t *theta, KOV_array_t *vega, KOV_array_t *rho);
KOV_API int KOV_fin_fd_2D(double strike, double rate, double yield, double sigma, void *expiry, int n_expiry,
                          void *div_time, int n_div, void *div_amount, void *sample, int n_sample, int payoff,
                          int put, int style, int sens, void *corner_a, void *corner_b, int *points, int steps,
                          void *tol, int *limit, KOV_array_t *values, KOV_array_t *prices, KOV_array_t *delta,
                          KOV_array_t *gamma, KOV_array_t *theta, KOV_array_t *vega, KOV_array_t *rho);

/* Iterative solvers: A x = b for a square sparse matrix A of a floating
 * type by one of seven methods with an optional preconditioner. iparm holds
 * six ints indexed by KOV_iter_iparm, rparm two reals of the problem's
 * precision (float for float and single complex, double otherwise) indexed
 * by KOV_iter_rparm; entries 0 take their defaults (GMRES, no
 * preconditioner, Krylov dimension min(30, n + 1), test KOV_r0, x from 0,
 * 10000 iterations, tolerance 1e-8, Richardson scale 1.0), which are
 * written back. On return iparm[KOV_iter_maxiter] holds the iterations
 * done and rparm[KOV_iter_tol] the last residual norm. Collective. */
typedef enum {
  KOV_iter_solver = 0,
  KOV_iter_pc = 1,
  KOV_iter_kspace = 2,
  KOV_iter_conv = 3,
  KOV_iter_init = 4,
  KOV_iter_maxiter = 5
} KOV_iter_iparm;
typedef enum { KOV_iter_tol = 0, KOV_rich_scale = 1 } KOV_iter_rparm;
typedef enum {
  KOV_cg = 1,
  KOV_cgs = 2,
  KOV_cr = 3,
  KOV_bcgs = 4,
  KOV_gmres = 5,
  KOV_richardson = 6,
  KOV_qmr = 7,
  KOV_none = 8,
  KOV_ilu = 9,
  KOV_jacobi = 10,
  KOV_r0 = 11,
  KOV_bjacobi = 12
} iter_options;
KOV_API int KOV_gen_iter_solve(KOV_array_t A, KOV_array_t b, KOV_array_t x, int *iparm, void *rparm);

/* Vector kernels of the iterative solvers. */

/* Random numbers: the linear congruential generator. Element k (linear
 * index in the array's storage order) takes state 1 + k of the stream
 * (complex: 1 + 2k and 2 + 2k), whatever the layout; seed >= 0 starts the
 * stream at seed | 1, seed < 0 continues the calling thread's stream.
 * _setup sets the calling thread's multiplier a (> 1 as unsigned),
 * increment c and modulus bits m (52 to 64). */
KOV_API int KOV_rand_lcg(KOV_array_t a, long long seed);
KOV_API int KOV_rand_lcg_setup(long long a, long long c, int m);
/* Random numbers: lagged Fibonacci generators (lags 17 and 5 on 32-bit
 * words), one stream per process seeded from seed and the process's rank;
 * a fill draws the local elements in local memory order. Ids count from 1
 * on each process and are never reused. */
KOV_API int KOV_setup_rand_fib(int *id, int seed);
KOV_API int KOV_rand_fib(KOV_array_t a, int id);
KOV_API int KOV_free_rand_fib(int id);

/* The sparse direct solve: A x = b for a square sparse matrix A (any
 * storage form, float or double) and a dense b of A's type, a vector of n
 * or an n x k array, which the solution overwrites. options[0] is the
 * phase: 1 factorises anew and solves, storing a new setup id in *id; 2
 * solves with the factors of setup *id; 3 refactorises a matrix of the
 * setup's order, entry count and pattern with its new values and solves.
 * options[1] is the solver: 0 the supernodal sparse LU package, 1 the
 * platform's general sparse solver (101 where it is absent), which reads
 * options[2] (0 general, 1 symmetric lower triangle, 2) and options[3]
 * (1 pivoting). A zero pivot answers 1; a setup whose last factorisation
 * met one answers 107 until a phase 3 succeeds; a setup made for another
 * matrix or solver answers 33. extra is not used. Ids count from 1 and are
 * never reused; _free releases one (33 for an unknown id). Collective. */
KOV_API int KOV_sparse_solve(KOV_array_t A, KOV_array_t b, int *options, void *extra, int *id);
KOV_API int KOV_sparse_solve_free(int id);

/* The optimisers' attribute record: the sparse direct back end
 * (KOV_QP_SOLVER_TYPE: KOV_QP_SPLUS 0, KOV_QP_LIBKALVIX 1) and the
 * progress lines (KOV_QP_VERBOSITY: KOV_QP_VERB_0 0, KOV_QP_VERB_FULL 1),
 * both 0 in a new record. _set stores *value for request 1 or 2 and
 * ignores any other request; _destroy frees the record and nulls the
 * handle (a null handle is only cleared). Each returns 0. */
typedef void *KOV_qp_attr_t;
typedef enum { KOV_QP_SPLUS = 0, KOV_QP_LIBKALVIX = 1 } KOV_qp_solver_t;
typedef enum { KOV_QP_VERB_0 = 0, KOV_QP_VERB_FULL = 1 } KOV_qp_verb_t;
typedef enum { KOV_QP_SOLVER_TYPE = 1, KOV_QP_VERBOSITY = 2 } KOV_qp_attr_req_t;
KOV_API int KOV_qp_attr_init(KOV_qp_attr_t *attr);
KOV_API int KOV_qp_attr_set(KOV_qp_attr_t attr, int request, int *value);
KOV_API int KOV_qp_attr_destroy(KOV_qp_attr_t *attr);

/* Sparse linear programming by the predictor-corrector interior-point
 * method: minimise c'x subject to A x = b, x >= 0 and, when u and idx are
 * given (nu elements each, idx 0-based KOV_TYPE_INT4 positions in x),
 * x[idx[j]] <= u[j]. A (m x n, float or double) sets the call's precision;
 * c and x have n elements, b m. *tolerance (float or double as A) is the
 * stop tolerance when above 0 (else n times the machine precision) and
 * receives the last centring target; *iterations the iteration count of
 * the last start; attributes as for the optimisers (null: defaults).
 * 0, 11, 12, 53, 101, or 321 to 324 with x the best iterate. Collective. */
KOV_API int KOV_lp_sparse(KOV_array_t c, KOV_array_t A, KOV_array_t b, KOV_array_t x, KOV_array_t u,
                          KOV_array_t idx, int *iterations, void *tolerance, KOV_qp_attr_t attributes);

/* Convex quadratic programming by a primal-dual interior-point method:
 * minimise c'x + x'Qx/2 subject to A_eq x = b_eq, A_in x >= b_in and
 * l <= x <= u. Q (n x n) may be null (a linear objective); at least one of
 * A_eq (m_e x n) and A_in (m_in x n) is given; the matrices are all dense
 * arrays or all sparse matrices, the vectors dense. x (float or double,
 * extent n) receives the solution and sets the call's precision.
 * *iterations: in, the limit (100 when 0 or less); out, the iterations
 * made. *tolerance (x's type): in, the tolerance on the average
 * complementarity mu when above 0 (else n times the machine precision);
 * out, mu at the start of the last iteration. attributes as for the
 * optimisers (null: defaults). 0 on convergence, 109 at the limit, 323
 * when a factorisation or solve fails (x the last iterate in both); 11,
 * 12, 53 and 101 refuse the call with x unchanged. Collective; reports
 * nothing of its own. */
KOV_API int KOV_qp(KOV_array_t A_eq, KOV_array_t Q, KOV_array_t A_in, KOV_array_t c, KOV_array_t b_eq,
                   KOV_array_t b_in, KOV_array_t l, KOV_array_t u, KOV_array_t x, int *iterations,
                   void *tolerance, KOV_qp_attr_t attributes);

/* Sorting and grading. The whole-array forms order every element of A in
 * column-major order (axis 0 fastest), the detailed forms every vector
 * along axis (0-based) on its own; the result stays in A's own layout.
 * _down gives descending order; KOV_sort_detailed takes options {radix,
 * descending} (each 0 or 1, else 34) or NULL. A grade leaves A unchanged
 * and writes into G (KOV_TYPE_INT4): for the whole array, G is
 * [rank(A), N] and column k holds the 1-based coordinates of the element
 * that comes (k+1)-th; along an axis, G has A's extents and each vector
 * receives the 1-based positions of its elements in order. Grades are
 * stable (equal keys keep their column-major order). Collective over the
 * world. */
KOV_API int KOV_sort(KOV_array_t a);
KOV_API int KOV_sort_up(KOV_array_t a);
KOV_API int KOV_sort_down(KOV_array_t a);
KOV_API int KOV_sort_detailed_up(KOV_array_t a, int axis);
KOV_API int KOV_sort_detailed_down(KOV_array_t a, int axis);
KOV_API int KOV_sort_detailed(KOV_array_t a, int axis, int *options);
KOV_API int KOV_grade_up(KOV_array_t a, KOV_array_t g);
KOV_API int KOV_grade_down(KOV_array_t a, KOV_array_t g);
KOV_API int KOV_grade_detailed_up(KOV_array_t a, KOV_array_t g, int axis);
KOV_API int KOV_grade_detailed_down(KOV_array_t a, KOV_array_t g, int axis);

/* Iterative eigenvalues and singular values. */
typedef enum eigen_iter_type {
  KOV_EIGEN_SYM = 0, /* symmetric or Hermitian eigenproblem */
  KOV_EIGEN_GEN = 1, /* general eigenproblem */
  KOV_EIGEN_SVD = 2  /* singular values and right singular vectors */
} KOV_eigen_iter_type;
/* nev eigenvalues (or singular values) and their vectors of the operator A,
 * a dense array (rank 2, or higher: a_row_axis and a_col_axis form the
 * matrix, every other axis an instance) or a sparse matrix, by ARPACK's
 * implicitly restarted Lanczos or Arnoldi iteration with ncv basis vectors.
 * which (two characters) names the wanted part of the spectrum, maxiter the
 * restarts allowed, tol (a float or a double by the precision of V's type)
 * the tolerance. V (n x nev) receives the vectors as columns, D the values:
 * nev reals for a real symmetric problem and real singular values, nev x 2
 * (real and imaginary parts) for a real general problem, nev complex values
 * for the complex types. With a rank-2 V the axis arguments are not used.
 * 0, a refused argument's code, or 109 (maxiter taken, the approximations
 * in D and V), 312 (the iteration failed, D and V untouched), 313 (the
 * extraction failed), 314 (no shifts could be applied). Collective. */
KOV_API int KOV_eigen_iter(KOV_array_t A, int nev, int ncv, KOV_eigen_iter_type kind, const char *which,
                           KOV_array_t V, KOV_array_t D, int maxiter, void *tol, int a_row_axis, int a_col_axis,
                           int v_row_axis, int v_col_axis, int d_axis);
/* The sine transform of a float or double array of rank 1 to 3, in place
 * along every axis (axis 0, then 1, then 2), unnormalised: on a line x of
 * even length N, y[0] = 0 and y[k] = sum over j = 1 .. N-1 of
 * x[j] sin(pi j k / N), the type-I sine transform of elements 1 .. N-1,
 * x[0] taking no part. Applied twice it multiplies elements 1 .. N-1 by
 * N / 2, so the inverse is the transform followed by a scaling by 2 / N.
 * KOV_dst_setup makes the tables of A's shape, type and layout and writes
 * their id (-1 first and on failure: 36 element type, 13 rank, 14 extents
 * the grid's processes cannot split, 37 an odd extent of an array on one
 * process, reported by that check; 111 for rank 1 on an odd number of
 * processes other than 1, or distributed over a grid of an odd number of
 * processes); a distributed rank-1 array of extent N over P processes
 * needs N mod 4P^2 = 0. KOV_dst answers 33 for an id that is not a sine
 * setup of such an array, the array unchanged; KOV_dst_free_setup answers
 * 33 for an unknown id and sets the id to -1. These codes are returned
 * without a report. Ids count from 1, apart from every other family.
 * Every process of the world makes the calls alike. */
KOV_API int KOV_dst_setup(KOV_array_t a, int *setup_id);
KOV_API int KOV_dst(KOV_array_t a, int setup_id);
KOV_API int KOV_dst_free_setup(int *setup_id);

#ifdef __cplusplus
}
#endif

#endif /* KOV_KOV_C_H */
