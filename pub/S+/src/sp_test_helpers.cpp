// Helpers for programs that drive the package directly: a matrix file
// reader, generated solutions and right-hand sides, and printers.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vrenk_splus.h"

namespace {

// An open file closed by scope.
struct File {
  std::FILE *f;
  explicit File(const char *path) : f(std::fopen(path, "r")) {}
  ~File() {
    if (f) std::fclose(f);
  }
};

// Reads one whitespace-separated decimal int; false on anything else,
// including a value outside int.
bool read_int(std::FILE *f, int *out) {
  char word[64];
  if (std::fscanf(f, "%63s", word) != 1) return false;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(word, &end, 10);
  if (errno || end == word || *end || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// A range error from strtod is let through, unlike in read_int, so an entry too small for a normal
// double does not refuse the file.
bool read_double(std::FILE *f, double *out) {
  char word[128];
  if (std::fscanf(f, "%127s", word) != 1) return false;
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(word, &end);
  if (end == word || *end) return false;
  *out = v;
  return true;
}

// Takes ownership of m, which the caller must not use again; callers pass null while nothing is
// allocated yet.
SP_SparseMatrix *refuse(SP_SparseMatrix *m) {
  SP_DestroySparseMatrix(m);
  sp_errno = -4;
  return nullptr;
}

}  // namespace

// Reads one-based "row col value" entries sorted by column and ended by a row of 0, into
// zero-based compressed columns that the caller owns. The header "2 0 2" with entries (1,1) and
// (2,2) gives col_start 0, 1, 2. Look at sp_errno only after a null result, since SP_Malloc leaves
// -3 there even when it succeeds.
SP_SparseMatrix *SP_ReadMatrixFromIJ(const char *path) {
  File file(path);
  if (!file.f) {
    sp_errno = -4;
    return nullptr;
  }
  // Header: order, an ignored count and nnz; the rest of the line skipped.
  char line[1024];
  if (!std::fgets(line, sizeof line, file.f)) return refuse(nullptr);
  int n = 0, ignored = 0, nnz = 0;
  {
    char *p = line, *end = nullptr;
    long v[3];
    for (long &x : v) {
      errno = 0;
      x = std::strtol(p, &end, 10);
      if (errno || end == p) return refuse(nullptr);
      p = end;
    }
    // An order of INT_MAX is refused too, because the closing loop over c <= n would overflow its
    // counter.
    if (v[0] < 0 || v[0] >= INT_MAX || v[2] < 0 || v[2] > INT_MAX) return refuse(nullptr);
    n = static_cast<int>(v[0]);
    ignored = static_cast<int>(v[1] < INT_MIN ? INT_MIN : v[1] > INT_MAX ? INT_MAX : v[1]);
    nnz = static_cast<int>(v[2]);
    (void)ignored;
  }
  // Without a newline in the buffer the header went on: skip the rest.
  if (!std::strchr(line, '\n')) {
    int ch;
    while ((ch = std::fgetc(file.f)) != EOF && ch != '\n') {
    }
  }
  // More entries than n x n cannot be: refuse before allocating.
  if (static_cast<long long>(nnz) > static_cast<long long>(n) * n) return refuse(nullptr);

  auto *m = static_cast<SP_SparseMatrix *>(SP_Malloc(sizeof(SP_SparseMatrix)));
  m->n = n;
  m->nnz = nnz;
  // With nnz = 0 this and row_index stay null; col_start never does, as it has n + 1 entries.
  m->values = static_cast<double *>(SP_MallocArray(static_cast<size_t>(nnz), sizeof(double)));
  m->row_index = static_cast<int *>(SP_MallocArray(static_cast<size_t>(nnz), sizeof(int)));
  m->col_start = static_cast<int *>(SP_MallocArray(static_cast<size_t>(n) + 1, sizeof(int)));
  m->col_start[0] = 0;
  int count = 0, column = 0;  // the last column started, one-based
  for (;;) {
    int row = 0, col = 0;
    double value = 0;
    if (!read_int(file.f, &row)) return refuse(m);  // no terminating entry
    if (row == 0) break;
    if (!read_int(file.f, &col) || !read_double(file.f, &value)) return refuse(m);
    // Testing count before the stores below keeps them inside the nnz entries allocated. Rows
    // within a column may come in any order, and repeats are kept as separate entries.
    if (row < 1 || row > n || col < 1 || col > n || col < column || count >= nnz) return refuse(m);
    // A column without entries is accepted only after the last one stored: going from column 1 to
    // column 3, or starting at column 2, ends here. The default handler, SP_perror, does not
    // return.
    if (col > column + 1) {
      SP_err(__FILE__, __LINE__, "Illegal input matrix");
      // A handler that returns gets no matrix.
      SP_DestroySparseMatrix(m);
      return nullptr;
    }
    if (col == column + 1) {
      column = col;
      m->col_start[column - 1] = count;
    }
    m->row_index[count] = row - 1;
    m->values[count] = value;
    ++count;
  }
  // The loop has already refused a surplus, so this catches a file that ends its list early.
  if (count != nnz) return refuse(m);
  // Columns after the last entry are empty.
  for (int c = column; c <= n; ++c) m->col_start[c] = count;
  return m;
}

// Numbers the entries from 1 down each column in turn: 3 rows and 2 columns give 1, 2, 3 and then
// 4, 5, 6. Note that the column count comes first. An empty shape gets null data.
SP_DenseMatrix *SP_GenXtrue(int ncols, int nrows) {
  auto *x = static_cast<SP_DenseMatrix *>(SP_Malloc(sizeof(SP_DenseMatrix)));
  x->nrows = nrows;
  x->ncols = ncols;
  const size_t size = static_cast<size_t>(nrows > 0 ? nrows : 0) * static_cast<size_t>(ncols > 0 ? ncols : 0);
  x->data = SP_MallocElem(size);
  for (size_t i = 0; i < size; ++i) x->data[i] = static_cast<double>(i + 1);
  return x;
}

// Forms b = A x one matrix column at a time, scattering into b, which works because SP_MallocElem
// returns zeroed memory. x needs at least n rows; the caller owns the result.
SP_DenseMatrix *SP_GenRHS(const SP_SparseMatrix *matrix, const SP_DenseMatrix *x) {
  auto *b = static_cast<SP_DenseMatrix *>(SP_Malloc(sizeof(SP_DenseMatrix)));
  const int n = matrix->n;
  b->nrows = n;
  b->ncols = x->ncols;
  b->data = SP_MallocElem(static_cast<size_t>(n) * static_cast<size_t>(x->ncols));
  for (int k = 0; k < x->ncols; ++k) {
    const double *xk = x->data + static_cast<size_t>(k) * x->nrows;
    double *bk = b->data + static_cast<size_t>(k) * n;
    for (int c = 0; c < n; ++c)
      for (int t = matrix->col_start[c]; t < matrix->col_start[c + 1]; ++t)
        bk[matrix->row_index[t]] += matrix->values[t] * xk[c];
  }
  return b;
}

// Prints one relative error in the maximum norm per column. Both matrices are indexed with x's row
// count, so xtrue must have the same nrows and at least as many columns. For x = (1, 2.5) and
// xtrue = (1, 2) it prints 0.5 / 2 = 0.25.
void SP_NormError(const SP_DenseMatrix *x, const SP_DenseMatrix *xtrue) {
  for (int k = 0; k < x->ncols; ++k) {
    double diff = 0, big = 0;
    for (int i = 0; i < x->nrows; ++i) {
      const size_t at = static_cast<size_t>(k) * x->nrows + i;
      diff = std::fmax(diff, std::fabs(x->data[at] - xtrue->data[at]));
      big = std::fmax(big, std::fabs(xtrue->data[at]));
    }
    std::printf("||X - Xtrue||/||Xtrue|| = %e\n", diff / big);
  }
}

// Values are rounded to three decimals, so 0.0004 shows as 0.000.
void SP_PrintDenseMatrix(const SP_DenseMatrix *dense) {
  for (int k = 0; k < dense->ncols; ++k) {
    std::printf("Column %d:", k);
    for (int i = 0; i < dense->nrows; ++i) std::printf(" %3.3f", dense->data[static_cast<size_t>(k) * dense->nrows + i]);
    std::printf("\n");
  }
}

// Frees the data along with the structure, so data must come from malloc or calloc and not be
// shared with another matrix.
void SP_DestroyDenseMatrix(SP_DenseMatrix *dense) {
  if (!dense) return;
  std::free(dense->data);
  std::free(dense);
}
