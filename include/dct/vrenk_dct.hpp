// The cosine family on the shared setups and drivers (vrenk_r2r_family.hpp):
// its entry name, its direction, its tables and kernels by precision.
#pragma once

#include "vrenk_dct.h"
#include "vrenk_r2r_family.hpp"

namespace kov::dct {

// The typed members behind the named kernels (explicitly instantiated for
// float and double).
template <class R>
void line_table(int n, R *W);
template <class R>
void type2(int n, R *x, R *W);
template <class R>
void type3(int n, R *x, R *W);
template <class R>
void block_table(int N, R *T, int m, int r);
// The distributed one-axis transform of a1 (Record::table[0] the block
// table, Record::rc_id the real FFT setup of a1's layout).
template <class R>
int spread_line(const r2r::Record &s, VRENK_descriptor_p a1, MPI_Comm comm, int dir);

struct Cosine {
  static constexpr const char *entry = "KOV_dct_iv";
  static constexpr bool directed = true;
  static constexpr bool exchange_buffer = false;
  template <class R>
  static void line_table(int n, R *W) {
    dct::line_table<R>(n, W);
  }
  template <class R>
  static void block_table(int N, R *T, int m, int r) {
    dct::block_table<R>(N, T, m, r);
  }
  template <class R>
  static void line(int n, R *x, R *W, int dir) {
    dir == -1 ? type2<R>(n, x, W) : type3<R>(n, x, W);
  }
  template <class R>
  static int spread_line(const r2r::Record &s, VRENK_descriptor_p a1, MPI_Comm comm, int dir) {
    return dct::spread_line<R>(s, a1, comm, dir);
  }
};

}  // namespace kov::dct
