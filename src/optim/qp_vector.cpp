// The distributed vectors of the quadratic programming solver and their
// global inner product.
#include <mpi.h>

#include <cstddef>
#include <utility>

#include "lp_world.h"
#include "qp_iteration.h"
#include "vrenk_desc.h"

extern "C" double dlamch_(const char *cmach, std::size_t length);

namespace kov::qp {

Vec::Vec(int n) : n_(n) {
  if (n <= 0) {
    n_ = 0;
    return;
  }
  // The declaration and release of the library's own temporaries open no
  // scope of their own.
  int extent = n;
  if (KOV_i_declare_detailed(&a_, nullptr, 1, &extent, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr,
                             KOV_USE_MALLOC) != 0)
    a_ = nullptr;
  if (a_) VRENK_i_zero_elements(desc());
}

Vec::~Vec() {
  if (a_) VRENK_free(&a_);
}

Vec::Vec(Vec &&other) noexcept : a_(std::exchange(other.a_, nullptr)), n_(std::exchange(other.n_, 0)) {}

Vec &Vec::operator=(Vec &&other) noexcept {
  if (this != &other) {
    if (a_) VRENK_free(&a_);
    a_ = std::exchange(other.a_, nullptr);
    n_ = std::exchange(other.n_, 0);
  }
  return *this;
}

int Vec::local() const { return a_ ? desc()->subgrid_sizes[0] : 0; }

double *Vec::data() const { return a_ ? static_cast<double *>(desc()->local_data_address) : nullptr; }

double dot(const Vec &a, const Vec &b) {
  double sum = 0.0;
  const double *x = a.data(), *y = b.data();
  for (int i = 0, k = a.local(); i < k; ++i) sum += x[i] * y[i];
  MPI_Allreduce(MPI_IN_PLACE, &sum, 1, MPI_DOUBLE, MPI_SUM, comm());
  return sum;
}

Iterate make_iterate(const Problem &p) {
  Iterate it;
  it.z = Vec(p.n);
  it.s = Vec(p.n);
  it.y_in = Vec(p.m_in);
  it.g = Vec(p.n);
  it.t = Vec(p.n);
  it.w = Vec(p.m_in);
  it.x = Vec(p.n);
  it.y_eq = Vec(p.m_e);
  return it;
}

Residuals make_residuals(const Problem &p) {
  Residuals r;
  r.r_l = Vec(p.n);
  r.r_u = Vec(p.n);
  r.r_in = Vec(p.m_in);
  r.r_d = Vec(p.n);
  r.r_eq = Vec(p.m_e);
  return r;
}

Direction make_direction(const Problem &p) {
  Direction d;
  d.dz = Vec(p.n);
  d.ds = Vec(p.n);
  d.dy_in = Vec(p.m_in);
  d.dg = Vec(p.n);
  d.dt = Vec(p.n);
  d.dw = Vec(p.m_in);
  d.dx = Vec(p.n);
  d.dy_eq = Vec(p.m_e);
  return d;
}

MPI_Comm comm() { return kov::lp::world(); }

double epsilon() { return dlamch_("E", 1); }

}  // namespace kov::qp
