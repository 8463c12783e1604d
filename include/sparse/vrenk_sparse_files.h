/* Sparse matrices in text files, on standard output and at random: the
 * bodies of the four entries, for the C entries and their Fortran-callable
 * twins. Internal to the library.
 *
 * base 1: indices 0-based (the C entries); base 0: 1-based (the twins).
 * A string comes with its length: a C string's is (size_t)-1 and its NUL
 * ends it; a twin's is its hidden length, trailing blanks not part of it. */
#ifndef VRENK_SPARSE_FILES_H
#define VRENK_SPARSE_FILES_H

#include <stddef.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new matrix *A of form stype read from the text file named file: the
 * whole road (scope, checks, reading by the I/O process, the dealing out,
 * the build, the report). *A is written only on success. */
int KOV_i_read_sparse_named(KOV_array_t *A, int stype, int m, int n, int nnz, int type,
                            const char *file, size_t file_length, const char *format,
                            size_t format_length, int base);

/* A written in form stype into the file named file: the whole road. */
int KOV_i_write_sparse_named(KOV_array_t A, int stype, const char *file, size_t file_length,
                             const char *format, size_t format_length, int base);

/* A listed on standard output by the I/O process: the whole road. */
int KOV_i_print_sparse_based(KOV_array_t A, int base);

/* A new random matrix: the whole road of the public routine (the twin
 * passes open 0 and gets no scope). For VBR, m and n are the block counts
 * and rpntr, cpntr the partitions of base's kind; null_code is the code
 * of a null partition. */
int KOV_i_rand_sparse_based(KOV_array_t *A, int stype, int kind, int m, int n, float density,
                            int type, int seed, const int *rpntr, const int *cpntr, int base,
                            int null_code, int open);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPARSE_FILES_H */
