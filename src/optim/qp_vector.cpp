// The distributed vectors of the quadratic programming solver and their
// global inner product.
#include <mpi.h>

#include <cstddef>
#include <utility>

#include "lp_world.h"
#include "qp_iteration.h"
#include "vrenk_desc.h"

// The trailing length is the hidden argument that Fortran compilers expect for a character dummy,
// passed by value.
extern "C" double dlamch_(const char *cmach, std::size_t length);

namespace kov::qp {

// An extent of zero or less gives an empty vector with no array behind it, which is how the
// vectors of absent constraints are represented.
Vec::Vec(int n) : n_(n) {
  if (n <= 0) {
    n_ = 0;
    return;
  }
  // The declaration and release of the library's own temporaries open no
  // scope of their own.
  int extent = n;
  // After a failed declaration a_ is null, so local() gives 0 and data() gives null, although n_
  // keeps the requested extent.
  if (KOV_i_declare_detailed(&a_, nullptr, 1, &extent, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, nullptr,
                             KOV_USE_MALLOC) != 0)
    a_ = nullptr;
  if (a_) VRENK_i_zero_elements(desc());
}

Vec::~Vec() {
  if (a_) VRENK_free(&a_);
}

// The source is left without an array, so its destructor releases nothing and the array has one
// owner.
Vec::Vec(Vec &&other) noexcept : a_(std::exchange(other.a_, nullptr)), n_(std::exchange(other.n_, 0)) {}

// The old array is released before the new one is taken over; the self-assignment test keeps a
// vector from freeing the array it is about to keep.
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

// Collective: a process holding no elements must still call it, or the reduction never completes.
// Both vectors must be distributed alike, since a's local length bounds the loop over both. Local
// sums of 3 and 4 on two processes give 7 on each.
double dot(const Vec &a, const Vec &b) {
  double sum = 0.0;
  const double *x = a.data(), *y = b.data();
  for (int i = 0, k = a.local(); i < k; ++i) sum += x[i] * y[i];
  MPI_Allreduce(MPI_IN_PLACE, &sum, 1, MPI_DOUBLE, MPI_SUM, comm());
  return sum;
}

namespace {

// A record whose listed vectors have the listed extents.
template <class S, std::size_t K>
S made(const std::pair<Vec S::*, int> (&fields)[K]) {
  S s;
  // Each temporary is moved into its field, so no elements are copied. The arrays are declared in
  // list order, the same on every process.
  for (const auto &[field, n] : fields) s.*field = Vec(n);
  return s;
}

}  // namespace

Iterate make_iterate(const Problem &p) {
  return made<Iterate>({{&Iterate::z, p.n}, {&Iterate::s, p.n}, {&Iterate::y_in, p.m_in}, {&Iterate::g, p.n},
                        {&Iterate::t, p.n}, {&Iterate::w, p.m_in}, {&Iterate::x, p.n}, {&Iterate::y_eq, p.m_e}});
}

Residuals make_residuals(const Problem &p) {
  return made<Residuals>({{&Residuals::r_l, p.n}, {&Residuals::r_u, p.n}, {&Residuals::r_in, p.m_in},
                          {&Residuals::r_d, p.n}, {&Residuals::r_eq, p.m_e}});
}

Direction make_direction(const Problem &p) {
  return made<Direction>({{&Direction::dz, p.n}, {&Direction::ds, p.n}, {&Direction::dy_in, p.m_in},
                          {&Direction::dg, p.n}, {&Direction::dt, p.n}, {&Direction::dw, p.m_in},
                          {&Direction::dx, p.n}, {&Direction::dy_eq, p.m_e}});
}

MPI_Comm comm() { return kov::lp::world(); }

double epsilon() { return dlamch_("E", 1); }

}  // namespace kov::qp
