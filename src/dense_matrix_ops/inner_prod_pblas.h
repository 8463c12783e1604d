// What the inner-product and norm kernels share: the PBLAS vector routines
// by element type, and the BLACS communicator set to a grid's processes for
// the length of one call.
#pragma once

#include <mpi.h>

#include <type_traits>

#include <kov/kov-c.h>

#include "vrenk_operand_proxy.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_types.h"

extern "C" {
void psdot_(const int *n, float *dot, const float *x, const int *ix, const int *jx,
            const int *descx, const int *incx, const float *y, const int *iy, const int *jy,
            const int *descy, const int *incy);
void pddot_(const int *n, double *dot, const double *x, const int *ix, const int *jx,
            const int *descx, const int *incx, const double *y, const int *iy, const int *jy,
            const int *descy, const int *incy);
void pcdotu_(const int *n, KOV_cmpx8 *dot, const KOV_cmpx8 *x, const int *ix, const int *jx,
             const int *descx, const int *incx, const KOV_cmpx8 *y, const int *iy, const int *jy,
             const int *descy, const int *incy);
void pzdotu_(const int *n, KOV_cmpx16 *dot, const KOV_cmpx16 *x, const int *ix, const int *jx,
             const int *descx, const int *incx, const KOV_cmpx16 *y, const int *iy,
             const int *jy, const int *descy, const int *incy);
void psnrm2_(const int *n, float *norm, const float *x, const int *ix, const int *jx,
             const int *descx, const int *incx);
void pdnrm2_(const int *n, double *norm, const double *x, const int *ix, const int *jx,
             const int *descx, const int *incx);
void pscnrm2_(const int *n, float *norm, const KOV_cmpx8 *x, const int *ix, const int *jx,
              const int *descx, const int *incx);
void pdznrm2_(const int *n, double *norm, const KOV_cmpx16 *x, const int *ix, const int *jx,
              const int *descx, const int *incx);
}

namespace kov::vec {

// The PBLAS routines of one element type, and the real type its norm has.
template <class T>
struct Pblas;
template <>
struct Pblas<float> {
  using real = float;
  static constexpr auto dot = psdot_;
  static constexpr auto nrm2 = psnrm2_;
};
template <>
struct Pblas<double> {
  using real = double;
  static constexpr auto dot = pddot_;
  static constexpr auto nrm2 = pdnrm2_;
};
template <>
struct Pblas<KOV_cmpx8> {
  using real = float;
  static constexpr auto dot = pcdotu_;
  static constexpr auto nrm2 = pscnrm2_;
};
template <>
struct Pblas<KOV_cmpx16> {
  using real = double;
  static constexpr auto dot = pzdotu_;
  static constexpr auto nrm2 = pdznrm2_;
};

// The calling thread's BLACS communicator is the grid's for the life of
// the object, then the thread's world again.
class BlacsCommOf {
 public:
  explicit BlacsCommOf(VRENK_descriptor_p d) {
    MPI_Comm c = VRENK_desc_pgrid_all_comm(d);
    if (c != MPI_COMM_NULL) {
      KOV_i_MPI_set_blacs_comm(c);
      set_ = true;
    }
  }
  ~BlacsCommOf() {
    if (set_) KOV_i_MPI_reset_blacs_comm();
  }
  BlacsCommOf(const BlacsCommOf &) = delete;
  BlacsCommOf &operator=(const BlacsCommOf &) = delete;

 private:
  bool set_ = false;
};

// Whether this process lies in the array's BLACS grid.
inline bool in_blacs_grid(VRENK_descriptor_p d) {
  return d->pblas_descriptor && d->pblas_descriptor->ctxt_a >= 0;
}

// The local data, or a harmless address on a process that holds none.
template <class T>
T *local(VRENK_descriptor_p d) {
  static T none{};
  return d->local_data_address ? static_cast<T *>(d->local_data_address) : &none;
}

// Complex parts added to a kept value, or reals added.
template <class T>
T plus(T a, T b) {
  if constexpr (std::is_arithmetic_v<T>)
    return a + b;
  else
    return T{a.real + b.real, a.imag + b.imag};
}

}  // namespace kov::vec

#include "vrenk_inner_prod.h"

namespace kov::vec {

// The typed kernels by overload, for the drivers' templates.
inline int innerprod_kernel(float *r, VRENK_descriptor_p a, VRENK_descriptor_p b, int c) {
  return VRENK_i_innerprod_float(r, a, b, c);
}
inline int innerprod_kernel(double *r, VRENK_descriptor_p a, VRENK_descriptor_p b, int c) {
  return VRENK_i_innerprod_double(r, a, b, c);
}
inline int innerprod_kernel(KOV_cmpx8 *r, VRENK_descriptor_p a, VRENK_descriptor_p b, int c) {
  return VRENK_i_innerprod_complex(r, a, b, c);
}
inline int innerprod_kernel(KOV_cmpx16 *r, VRENK_descriptor_p a, VRENK_descriptor_p b, int c) {
  return VRENK_i_innerprod_double_complex(r, a, b, c);
}
template <class T>
int norm_kernel(typename Pblas<T>::real *r, VRENK_descriptor_p a) {
  if constexpr (std::is_same_v<T, float>)
    return VRENK_i_gen2norm_float(r, a);
  else if constexpr (std::is_same_v<T, double>)
    return VRENK_i_gen2norm_double(r, a);
  else if constexpr (std::is_same_v<T, KOV_cmpx8>)
    return VRENK_i_gen2norm_complex(r, a);
  else
    return VRENK_i_gen2norm_double_complex(r, a);
}

}  // namespace kov::vec

namespace kov::vec {

// An operand of a per-axis product or norm laid out for the array slicer
// set up on a: on a's grid, with a's extents, block sizes, block starts and
// axis flags on every instance axis: x, the operand of the proxy out,
// itself where it is laid out so, else a copy of it that out holds. x's
// axis k becomes axis perm[k] (null: the identity). A result (unit_axis
// set) has extent 1 and block 1 on a's vector axis; an operand takes a's
// layout there too. Returns the declaration's or the copy's code.
int align_on(VRENK_descriptor_p a, int vector_axis, const int *perm, bool unit_axis, kov::Proxy &out);

// Whether x's axes other than skip (in order, taken through perm when
// given) have the extents of a's axes other than its vector axis.
bool same_instances(VRENK_descriptor_p a, int vector_axis, VRENK_descriptor_p x,
                    const int *perm);

}  // namespace kov::vec
