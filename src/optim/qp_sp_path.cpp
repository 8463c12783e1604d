// The sparse path as the iteration reaches it. factor() assembles K for
// the iterate; the back end factorises together with the first solve that
// follows (a new structure in the first iteration, new values on the kept
// structure afterwards), and the corrector's solve uses the kept factors.
// The back end's setup is released when the path is.
#include "qp_iteration.h"
#include "qp_sp_path.h"
#include "vrenk_spmv.h"

namespace kov::qp {

namespace {

Sparse_desc_p sparse(KOV_array_t a) { return static_cast<Sparse_desc_p>(a); }

class SparsePath final : public Path {
 public:
  explicit SparsePath(const Problem &p) {
    A_ = {sparse(p.A_eq), sparse(p.Q), sparse(p.A_in)};
    data_ = {p.u.desc(), p.l.desc(), p.b_eq.desc(), p.b_in.desc(), p.c.desc()};
    kkt_.size = {p.n, p.m_in, p.m_e};
    kkt_.binding = p.binding;
  }
  ~SparsePath() override { release_sp_kkt(&kkt_); }

  int residual(const Iterate &it, Residuals *r) override {
    const SpResiduals view{r->r_l.desc(), r->r_u.desc(), r->r_in.desc(), r->r_d.desc(), r->r_eq.desc()};
    return compute_sp_residual(A_, iterate(it), data_, kkt_.size, view, &work_);
  }

  int factor(const Iterate &it) override {
    pending_ = true;
    return assemble_sp_m(A_, iterate(it), &kkt_);
  }

  int solve(const Iterate &it, const Residuals &r, double mu, double sigma, Direction *d) override {
    const SpIterate v = iterate(it);
    const SpResiduals view{r.r_l.desc(), r.r_u.desc(), r.r_in.desc(), r.r_d.desc(), r.r_eq.desc()};
    if (int rc = setup_rhs(view, v, mu, sigma, &centring_, &kkt_)) return rc;
    const int factor = pending_ ? 1 : 0;
    pending_ = false;
    if (factor) factored_ = true;
    if (int rc = factor_sp_kkt(&kkt_, factor, new_structure_)) return rc;
    const SpDirection dir{d->dx.desc(), d->dy_eq.desc(), d->dy_in.desc(), d->dg.desc(),
                          d->dt.desc(), d->dw.desc(),    d->dz.desc(),    d->ds.desc()};
    return solve_sp_mb(kkt_, A_, view, centring_, v, dir);
  }

  // The structure is kept once a factorisation has been made.
  void finish_iteration() override {
    if (factored_ && kkt_.setup) new_structure_ = 0;
  }

  int times_q(const Vec &x, Vec *y) override { return KOV_i_matvec_sparse('n', A_.Q, x.desc(), y->desc()); }

 private:
  static SpIterate iterate(const Iterate &it) {
    return {it.z.desc(), it.s.desc(), it.y_in.desc(), it.g.desc(),
            it.t.desc(), it.w.desc(), it.x.desc(),    it.y_eq.desc()};
  }

  SpMatrices A_;
  SpData data_;
  SpKkt kkt_;
  SpCentring centring_;
  OwnedVector work_;
  bool pending_ = false, factored_ = false;
  int new_structure_ = 1;
};

}  // namespace

std::unique_ptr<Path> make_sparse_path(const Problem &p) {
  if (!p.binding.solve || !p.binding.release) return nullptr;
  return std::make_unique<SparsePath>(p);
}

}  // namespace kov::qp
