// Illegal arguments of the LU's triangular solves, one per run: the
// distributed solve reports the PBLAS code and ends the job; the
// block-level solve reports the argument number and ends the calling
// process.
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lu_support.h"
#include "vrenk_lu_trsm.h"

namespace {

// The element type's routine, named by its letter; the arrays are large
// enough for any type.
#define KOV_BY_LETTER(L, CALL) \
  switch (L) {                 \
    case 's':                  \
      CALL(s, float);          \
      break;                   \
    case 'c':                  \
      CALL(c, KOV_cmpx8);      \
      break;                   \
    case 'z':                  \
      CALL(z, KOV_cmpx16);     \
      break;                   \
    default:                   \
      CALL(d, double);         \
      break;                   \
  }

int dist(char letter, const std::string &what, const lutest::Grid &g) {
  int m = 4, n = 8, ia = 1, ja = 1, ib = 1, jb = 5, nb = 4;
  char side = 'L', uplo = 'L', trans = 'N', diag = 'U';
  int da[9], db[9];
  lutest::descriptor(da, g, 16, 16, nb, nb, 0, 0);
  lutest::descriptor(db, g, 16, 16, nb, nb, 0, 0);
  // An unknown side is read as "R", so the block row becomes a one-block
  // triangle's own column block, which passes the right-side alignment.
  if (what == "side") side = 'X', n = 4, jb = 1;
  if (what == "diag") diag = 'X';
  if (what == "desc") da[4] = 0;
  if (what == "subb") jb = 12;         // eight columns from column 12 leave the matrix
  if (what == "align") m = 8, ib = 2;  // two blocks: sub(B) must start a block
  if (what == "blocks") {
    // A triangle over two row blocks of A whose blocks are not square.
    m = 8;
    lutest::descriptor(da, g, 16, 16, 4, 8, 0, 0);
    lutest::descriptor(db, g, 16, 16, 8, 8, 0, 0);
  }
  // A grid of the same shape on a duplicate of the world: another context.
  MPI_Comm twin = MPI_COMM_NULL;
  if (what == "context" || what == "context_side") {
    MPI_Comm_dup(MPI_COMM_WORLD, &twin);
    int other = Csys2blacs_handle(twin);
    Cblacs_gridinit(&other, "Row", g.nprow, g.npcol);
    db[1] = other;
    if (what == "context_side") side = 'X';
  }
  if (what == "grid") da[1] = -1;
  std::vector<double> a(2 * 16 * 16, 1.0), b(a), w(2 * 16 * 4, 0.0), alpha(2, 1.0);
  int ldw = 0, offset = 0;
#define KOV_DIST(L, T)                                                                        \
  vrenk_p##L##trsm_(&side, &uplo, &trans, &diag, &m, &n, reinterpret_cast<T *>(alpha.data()), \
                    reinterpret_cast<T *>(a.data()), &ia, &ja, da,                            \
                    reinterpret_cast<T *>(b.data()), &ib, &jb, db,                            \
                    reinterpret_cast<T *>(w.data()), &ldw, &offset, 1, 1, 1, 1)
  KOV_BY_LETTER(letter, KOV_DIST)
  return 0;
}

int block(char letter, const std::string &what, const lutest::Grid &g) {
  int ctxt = g.ctxt, m = 4, n = 8, nb = 4, lda = 4, ldb = 4;
  int iarow = 0, iacol = -1, ibpos = 0;
  char matblk = 'B', side = 'L', abwork = 'N', blank = ' ';
  if (what == "matblk") matblk = 'X';
  if (what == "multi") matblk = 'M';
  if (what == "nb") nb = 0;
  if (what == "lda") lda = 3;  // reported even though A is not used
  if (what == "ibpos") ibpos = g.npcol;
  if (what == "side") side = 'Q';
  std::vector<double> a(128, 1.0), b(a), w(128, 0.0), alpha(2, 1.0);
#define KOV_BLOCK(L, T)                                                                          \
  vrenk_pb##L##trsm_(&ctxt, &matblk, &side, "L", "N", "U", &m, &n, &nb,                          \
                     reinterpret_cast<T *>(alpha.data()), reinterpret_cast<T *>(a.data()), &lda, \
                     reinterpret_cast<T *>(b.data()), &ldb, &iarow, &iacol, &ibpos, &blank,      \
                     &abwork, reinterpret_cast<T *>(w.data()), 1, 1, 1, 1, 1, 1, 1)
  KOV_BY_LETTER(letter, KOV_BLOCK)
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  std::string c = argc > 1 ? argv[1] : "";
  {
    lutest::Grid g;
    // "p?trsm.case" or "pb?trsm.case", ? the element type's letter.
    if (c.size() > 7 && c.compare(2, 5, "trsm.") == 0) dist(c[1], c.substr(7), g);
    if (c.size() > 8 && c.compare(0, 2, "pb") == 0 && c.compare(3, 5, "trsm.") == 0)
      block(c[2], c.substr(8), g);
  }
  // Reaching this line is the failure: every case must end the job.
  return lutest::returned_from(c);
}
