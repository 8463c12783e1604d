// The sine family on the setups and drivers it shares with the cosine
// family (vrenk_r2r_family.hpp): its entry name, no direction, the
// exchange buffer of its distributed line, its tables and kernels.
#pragma once

#include "vrenk_dst.h"
#include "vrenk_dst_kernels.h"
#include "vrenk_r2r_family.hpp"

namespace kov::dst {

struct Sine {
  static constexpr const char *entry = "KOV_dst";
  static constexpr bool directed = false;
  static constexpr bool exchange_buffer = true;
  template <class R>
  static void line_table(int n, R *W) {
    Kernels<R>::table(&n, W);
  }
  template <class R>
  static void block_table(int N, R *S, int m, int r) {
    Kernels<R>::twiddle_init_par(&N, S, &m, &r);
  }
  template <class R>
  static void line(int n, R *x, R *W, int) {
    Kernels<R>::line(&n, x, W);
  }
  // The distributed line with the record's sine table block, exchange
  // buffer and real FFT setup.
  template <class R>
  static int spread_line(const r2r::Record &s, VRENK_descriptor_p a1, MPI_Comm comm, int) {
    return line_distributed<R>(a1, comm, r2r::at<R>(s.table[0]), r2r::at<R>(s.fourth), s.rc_id);
  }
};

}  // namespace kov::dst
