// The package's process-wide state: process grid, parameters, status and
// the fatal error path, allocation and small services.
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "vrenk_errors.h"
#include "vrenk_splus.h"

MPI_Comm SPLUS_COMM_WORLD = MPI_COMM_WORLD;

int SP_nproc = 1, SP_me_no = 0, SP_rp = 1, SP_cp = 1, SP_me_rno = 0, SP_me_cno = 0;
int SP_BlkSize = 28, SP_BlkSize_SQ = 28 * 28;
double SP_Relax = 0.3;
double SP_DenseThresh = 0.85, SP_Epsilon = 1e-12;
int sp_errno = 0;
SP_ErrorHandler SP_err = SP_perror;

void SP_err0(int code) { sp_errno = code; }
int get_err0(void) { return sp_errno; }

int SP_SetParam_BlkSize(int width) {
  if (width <= 0 || width > SP_MAX_BLKSIZE) return 0;
  SP_BlkSize = width;
  SP_BlkSize_SQ = width * width;
  return 1;
}
int SP_GetParam_BlkSize(void) { return SP_BlkSize; }

int SP_SetParam_Relax(double relax) {
  // A NaN is no relaxation either: refuse it with the negative values.
  if (!(relax >= 0)) return 0;
  SP_Relax = relax;
  return 1;
}
double SP_GetParam_Relax(void) { return SP_Relax; }

void SP_GridShape(int nproc, int *rp, int *cp) {
  int r = 1;
  while ((r + 1) * (r + 1) <= nproc) ++r;
  while (nproc % r != 0) --r;
  // An even square grid becomes twice as wide as it is tall.
  if (r % 2 == 0 && r == nproc / r) r /= 2;
  *rp = r;
  *cp = nproc / r;
}

void SP_SetGrid(int rank, int nproc) {
  SP_nproc = nproc;
  SP_me_no = rank;
  SP_GridShape(SP_nproc, &SP_rp, &SP_cp);
  SP_me_rno = SP_me_no % SP_rp;
  SP_me_cno = SP_me_no / SP_rp;
}

void SP_SetProcessGrid(MPI_Comm comm) {
  int rank = 0, nproc = 1;
  MPI_Comm_size(comm, &nproc);
  MPI_Comm_rank(comm, &rank);
  SP_SetGrid(rank, nproc);
}

void SP_perror(const char *file, int line, const char *format, ...) {
  std::fprintf(stderr, "A fatal error occurred in file %s, line %d on processor %d:\n", file, line, SP_me_no);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  int up = 0;
  MPI_Initialized(&up);
  if (up) MPI_Abort(SPLUS_COMM_WORLD, -1);
  std::exit(-1);
}

SP_ErrorHandler SP_SetErrorHandler(SP_ErrorHandler handler) {
  SP_ErrorHandler old = SP_err;
  SP_err = handler;
  return old;
}

// The spare bytes let a caller read a word past a short array's end
// without leaving the allocation.
static constexpr size_t kSpare = 16;

void *SP_Malloc(size_t bytes) {
  sp_errno = -3;
  if (bytes == 0) return nullptr;
  if (bytes > std::numeric_limits<size_t>::max() - kSpare) KOV_i_error_malloc();
  void *p = std::malloc(bytes + kSpare);
  if (!p) KOV_i_error_malloc();
  return p;
}

void *SP_MallocArray(size_t count, size_t size) {
  if (size != 0 && count > std::numeric_limits<size_t>::max() / size) KOV_i_error_malloc();
  return SP_Malloc(count * size);
}

// Zeroed by the allocator, which skips the clearing of memory fresh from
// the system (most blocks of a first factorisation).
double *SP_MallocElem(size_t count) {
  sp_errno = -3;
  if (count == 0) return nullptr;
  if (count > (std::numeric_limits<size_t>::max() - kSpare) / sizeof(double)) KOV_i_error_malloc();
  void *p = std::calloc(count * sizeof(double) + kSpare, 1);
  if (!p) KOV_i_error_malloc();
  return static_cast<double *>(p);
}

int SP_OrderOfInt(int x) { return __builtin_popcount(static_cast<unsigned>(x)); }

double SP_Wtime(void) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}
