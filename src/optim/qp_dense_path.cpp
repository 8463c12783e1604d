// The dense path of the quadratic programming solver: the reduced KKT
// arrays live for the call, the LU setup for one iteration (made by
// factor, released by finish_iteration, so that ids are never reused).
#include <kov/kov-c.h>

#include "qp_dense.h"

namespace kov::qp {

namespace {

class DensePath : public Path {
 public:
  explicit DensePath(const Problem &p) : p_(p), rhs_(dense::make_rhs(p)) {
    rc_ = dense::create_lp_array2(&M_, &M00_, &M01_, p.n, p.m_e);
  }
  ~DensePath() override { finish_iteration(); }
  int made() const { return rc_; }

  int residual(const Iterate &it, Residuals *r) override { return dense::compute_residual(p_, it, r); }

  int factor(const Iterate &it) override {
    if (int rc = dense::compute_m00(p_, it, M00_)) return rc;
    if (int rc = dense::compute_m01(p_, it, M01_)) return rc;
    if (int rc = dense::assemble_m(p_, M_, M00_, M01_)) return rc;
    have_setup_ = true;
    return dense::factor_m(M_, &F_, &setup_);
  }

  int solve(const Iterate &it, const Residuals &r, double mu, double sigma, Direction *d) override {
    if (int rc = dense::setup_rhs2(p_, it, r, mu, sigma, &rhs_)) return rc;
    return dense::solve_mb2(p_, it, r, F_, setup_, &rhs_, d);
  }

  void finish_iteration() override {
    if (have_setup_ && setup_ > 0) KOV_lu_deallocate(&setup_);
    have_setup_ = false;
    setup_ = 0;
  }

  int times_q(const Vec &x, Vec *y) override {
    return KOV_mat_vec_mult_noadd(y->handle(), p_.Q, x.handle(), 0, 0, 1, 0);
  }

 private:
  const Problem &p_;
  dense::Array M_, M00_, M01_, F_;
  dense::Rhs rhs_;
  int setup_ = 0, rc_ = 0;
  bool have_setup_ = false;
};

}  // namespace

std::unique_ptr<Path> make_dense_path(const Problem &p) {
  auto path = std::make_unique<DensePath>(p);
  if (path->made()) return nullptr;
  return path;
}

}  // namespace kov::qp
