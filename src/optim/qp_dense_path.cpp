// The dense path of the quadratic programming solver: the reduced KKT
// arrays and the work vectors live for the call, the LU setup for one
// iteration (made by factor, released by finish_iteration, so that ids are
// never reused).
#include <kov/kov-c.h>

#include "qp_dense.h"

namespace kov::qp {

namespace {

class DensePath : public Path {
 public:
  explicit DensePath(const Problem &p) : p_(p), qx_(p.Q ? p.n : 0), rhs_(dense::make_rhs(p)) {
    rc_ = dense::create_lp_array2(p, &kkt_);
  }
  ~DensePath() override { finish_iteration(); }
  int made() const { return rc_; }

  int residual(const Iterate &it, Residuals *r) override {
    return dense::compute_residual(p_, kkt_, it, qx_, r);
  }

  int factor(const Iterate &it) override {
    if (int rc = whole_.refresh(it)) return rc;
    if (int rc = dense::compute_m00(p_, whole_, kkt_)) return rc;
    if (int rc = dense::fill_fixed_part(p_, &kkt_)) return rc;
    if (int rc = dense::compute_m01(p_, whole_, kkt_)) return rc;
    if (int rc = dense::assemble_m(kkt_)) return rc;
    have_setup_ = true;
    return dense::factor_m(kkt_, &setup_);
  }

  int solve(const Iterate &it, const Residuals &r, double mu, double sigma, Direction *d) override {
    if (int rc = dense::setup_rhs2(p_, kkt_, it, r, mu, sigma, &rhs_)) return rc;
    return dense::solve_mb2(p_, it, r, kkt_.F, setup_, &rhs_, d);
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
  dense::Kkt kkt_;
  dense::Replicas whole_;
  Vec qx_;  // Q x of the residual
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
