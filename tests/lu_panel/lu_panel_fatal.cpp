// Illegal arguments of the panel kernels, one per run: each is reported
// through pxerbla_ with the routine's name and the argument number, and
// the calling thread ends (every process passes the same arguments, so the
// whole job ends).
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lu_support.h"
#include "vrenk_lu_panel.h"

namespace {

template <class E>
void factor(void (*f)(int *, int *, E *, int *, int *, int *, int *, int *),
            const std::string &what, const lutest::Grid &g) {
  int m = 8, n = 4, ia = 1, ja = 1, mb = 8, nb = 8, info = 0;
  if (what == "m") m = -1;
  if (what == "n") n = 9;
  if (what == "ia") ia = 2;
  if (what == "ja") ja = 2;
  if (what == "blocks") mb = 4;
  int desc[9];
  lutest::descriptor(desc, g, 16, 16, mb, nb, 0, 0);
  if (what == "grid") desc[1] = -1;
  std::vector<E> a(16 * 16, E{});
  std::vector<int> piv(32, 0);
  f(&m, &n, a.data(), &ia, &ja, desc, piv.data(), &info);
}

void copy(const std::string &what, const lutest::Grid &g) {
  int m = 8, n = 4, ia = 1, ja = 1, ldw = 0, desc[9];
  lutest::descriptor(desc, g, 16, 16, 8, 8, 0, 0);
  if (what == "desc") desc[4] = 0;
  std::vector<double> a(16 * 16, 1.0), w(16 * 16, 0.0);
  vrenk_pdcomma_(&m, &n, a.data(), &ia, &ja, desc, w.data(), &ldw);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  std::string c = argc > 1 ? argv[1] : "";
  {
    lutest::Grid g;
    const std::string what = c.substr(c.find('.') + 1);
    if (c.rfind("psgetf2.", 0) == 0) factor(&new_psgetf2_, what, g);
    if (c.rfind("pdgetf2.", 0) == 0) factor(&new_pdgetf2_, what, g);
    if (c.rfind("pcgetf2.", 0) == 0) factor(&new_pcgetf2_, what, g);
    if (c.rfind("pzgetf2.", 0) == 0) factor(&new_pzgetf2_, what, g);
    if (c.rfind("pdcomma.", 0) == 0) copy(what, g);
  }
  return lutest::returned_from(c);
}
