// The tuned double path: the blocked LU loop whose panel buffer and
// multiply buffer are the setup's two work spaces and whose trailing
// update ends in the packed local kernels of the setup, so that no
// factorisation allocates per panel.
#include <vector>

#include "getrf_ahead.hpp"
#include "pb_gemm_impl.hpp"
#include "vrenk_lu_setup.h"

namespace kov::lu {

void tuned_pdgemm(const char *transa, const char *transb, int *m, int *n, int *k, double *alpha,
                  double *a, int *ia, int *ja, int *desca, double *b, int *ib, int *jb,
                  int *descb, double *beta, double *c, int *ic, int *jc, int *descc,
                  double *work, int *ldw, int *woff, double *work2, const lu_setup_s *setup);

namespace {

// The panel buffer and the multiply buffer are the setup's work spaces. A
// setup without work spaces (never so on the driver's road) gets buffers of
// its own here and the generic update.
struct TunedSteps {
  const lu_setup_s *setup = nullptr;
  int *desca = nullptr;
  double *ws1 = nullptr, *ws2 = nullptr;
  std::vector<double> own;

  double *panel_buffer() {
    if (setup->work_spaces_allocated && setup->work_spaces) {
      ws1 = static_cast<double *>(setup->work_spaces[0].data);
      ws2 = static_cast<double *>(setup->work_spaces[1].data);
    }
    if (!ws1 || !ws2) {
      int ctxt = desca[kGetrfCtxt], nprow, npcol, myrow, mycol;
      blacs_gridinfo_(&ctxt, &nprow, &npcol, &myrow, &mycol);
      int m_a = desca[kGetrfM], mb = desca[kGetrfMB], rsrc = desca[6];
      int lr = numroc_(&m_a, &mb, &myrow, &rsrc, &nprow);
      own.assign(size_t(tuned_ws1_elements(lr, mb)), 0.0);
      ws1 = own.data();
      ws2 = nullptr;
    }
    return ws1;
  }
  void update(int m, int n, int k, double *a, int ia, int ja, int ib, int jb, int ic, int jc,
              int *desc, double *w, int *ldw, int *offset) {
    if (!ws2) return lu_update(m, n, k, a, ia, ja, ib, jb, ic, jc, desc, w, ldw, offset);
    double alpha = -1.0, beta = 1.0;
    kov_new_pdgemm_("No transpose", "No transpose", &m, &n, &k, &alpha, a, &ia, &ja, desc, a, &ib,
                    &jb, desc, &beta, a, &ic, &jc, desc, w, ldw, offset, ws2, setup, 12, 12);
  }
};

}  // namespace

void tuned_getrf(int *m, int *n, double *a, int *ia, int *ja, int *desca, int *ipiv, int *info,
                 const lu_setup_s &setup) {
  TunedSteps steps;
  steps.setup = &setup;
  steps.desca = desca;
  getrf_ahead<double>(m, n, a, ia, ja, desca, ipiv, info, steps);
}

}  // namespace kov::lu

extern "C" {

void kov_new_pdgetrf_(int *m, int *n, double *a, int *ia, int *ja, int *desca, int *ipiv,
                      int *info, int *setup_id) {
  // The setup is resolved once; the loop and its update kernels get the record.
  kov::lu::Lease s = kov::lu::find(*setup_id);
  if (!s) {
    *info = -9;
    return;
  }
  kov::lu::tuned_getrf(m, n, a, ia, ja, desca, ipiv, info, *s);
}

void kov_new_pdgemm_(const char *transa, const char *transb, int *m, int *n, int *k,
                     double *alpha, double *a, int *ia, int *ja, int *desca, double *b, int *ib,
                     int *jb, int *descb, double *beta, double *c, int *ic, int *jc, int *descc,
                     double *work, int *ldw, int *offset, double *work2,
                     const struct lu_setup_s *setup, size_t transa_len, size_t transb_len) {
  (void)transa_len;
  (void)transb_len;
  kov::lu::tuned_pdgemm(transa, transb, m, n, k, alpha, a, ia, ja, desca, b, ib, jb, descb, beta,
                        c, ic, jc, descc, work, ldw, offset, work2, setup);
}

void kov_new_pbdgemm_(VRENK_PBGEMM_ARGS(double), const struct lu_setup_s *setup) {
  kov::lu::block_multiply<double, true>(ictxt, form, transa, transb, m, n, k, mb, nb, kb, alpha,
                                        a, lda, b, ldb, beta, c, ldc, iarow, iacol, ibrow, ibcol,
                                        icrow, iccol, first, rbtop, ainplace, cbtop, binplace,
                                        cinplace, work, setup);
}

}  // extern "C"
