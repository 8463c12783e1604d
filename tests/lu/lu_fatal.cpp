// Illegal arguments of the LU multiplies, one per run: the distributed
// multiply reports the PBLAS code and ends every process; the block
// multiply reports the argument number and ends the job.
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lu_support.h"
#include "vrenk_lu_kernels.h"

namespace {

int dist(const std::string &what, const lutest::Grid &g) {
  int m = 8, n = 8, k = 8, ia = 1, ja = 1, ib = 1, jb = 1, ic = 1, jc = 1, nb = 4;
  char ta = 'N', tb = 'N';
  if (what == "transa") ta = 'X';
  if (what == "offset") m = 4, ia = 2, jc = 2;
  int da[9], db[9], dc[9];
  lutest::descriptor(da, g, 16, 16, nb, nb, 0, 0);
  lutest::descriptor(db, g, 16, 16, nb, nb, 0, 0);
  lutest::descriptor(dc, g, 16, 16, nb, nb, 0, 0);
  if (what == "desc") da[4] = 0;
  if (what == "blocks") dc[4] = 2;
  // A grid of the same shape on a duplicate of the world: another context.
  MPI_Comm twin = MPI_COMM_NULL;
  int other = -1;
  if (what == "context") {
    MPI_Comm_dup(MPI_COMM_WORLD, &twin);
    other = Csys2blacs_handle(twin);
    Cblacs_gridinit(&other, "Row", g.nprow, g.npcol);
    db[1] = other;
  }
  if (what == "grid") da[1] = -1;
  std::vector<double> a(16 * 16, 1.0), b(a), c(a), w(1, 0.0);
  double alpha = 1, beta = 1;
  int ldw = 0, woff = 0;
  vrenk_pdgemm_(&ta, &tb, &m, &n, &k, &alpha, a.data(), &ia, &ja, da, b.data(), &ib, &jb, db,
                &beta, c.data(), &ic, &jc, dc, w.data(), &ldw, &woff, 1, 1);
  return 0;
}

int block(const std::string &what, const lutest::Grid &g) {
  int ctxt = g.ctxt, m = 8, n = 8, k = 4, bs = 4, one = 1;
  char form = 'C', no = 'N', first = 'A', blank = ' ';
  int iarow = 0, iacol = 0, ibrow = 0, ibcol = 0, icrow = 0, iccol = 0;
  int lda = 8, ldb = 8, ldc = 8;
  if (what == "form") form = 'X';
  if (what == "m") m = -1;
  if (what == "icrow") icrow = g.nprow;
  if (what == "lda") iacol = -1, lda = 1;
  std::vector<double> a(64, 1.0), b(a), c(a), w(4096, 0.0);
  double alpha = 1, beta = 1;
  (void)one;
  vrenk_pbdgemm_(&ctxt, &form, &no, &no, &m, &n, &k, &bs, &bs, &bs, &alpha, a.data(), &lda,
                 b.data(), &ldb, &beta, c.data(), &ldc, &iarow, &iacol, &ibrow, &ibcol, &icrow,
                 &iccol, &first, &blank, &no, &blank, &no, &no, w.data());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  std::string c = argc > 1 ? argv[1] : "";
  {
    lutest::Grid g;
    if (c.rfind("pdgemm.", 0) == 0) dist(c.substr(7), g);
    if (c.rfind("pbdgemm.", 0) == 0) block(c.substr(8), g);
  }
  // Reaching this line is the failure: every case must end the job.
  return lutest::returned_from(c);
}
