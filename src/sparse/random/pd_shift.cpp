// The shift that makes a random symmetric matrix positive definite: twice
// an estimate of its largest eigenvalue magnitude added to the diagonal.
// The estimate is the power iteration's (one sparse product, one norm and
// one scaling per step); when it does not settle within its limit, the
// Lanczos driver computes the largest eigenvalue at the power iteration's
// own tolerance, with a basis no larger than the matrix. All processes
// take part in the products, the norms and the driver.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "rand_sparse.h"
#include "vrenk_eigen_iter.h"
#include "vrenk_sparse.h"

namespace kov::sparse::random {

namespace {

template <class T>
int power(KOV_array_t S, int n, int limit, double *lambda) {
  const int type = sizeof(T) == 4 ? KOV_TYPE_REAL4 : KOV_TYPE_REAL8;
  KOV_array_t x = line(n, type), y = line(n, type);
  KOV_rand_lcg(x, 12345);
  const int c = local_of(desc(x)).count;
  T *xv = static_cast<T *>(desc(x)->local_data_address);
  T *yv = static_cast<T *>(desc(y)->local_data_address);
  const double tol = sizeof(T) == 4 ? 1e-3 : 1e-4;
  T prev = 0, nu = 0;
  int rc = -1;
  for (int it = 0; it < limit; ++it) {
    KOV_matvec_sparse(y, S, x);
    KOV_gbl_2_norm(&nu, y);
    for (int e = 0; e < c; ++e) yv[e] /= nu;
    const T change = std::fabs(nu - prev) / nu;
    if (static_cast<double>(change) < tol) {
      rc = 0;
      break;
    }
    if (c > 0) std::memcpy(xv, yv, sizeof(T) * c);
    prev = nu;
  }
  *lambda = nu;
  VRENK_free(&x);
  VRENK_free(&y);
  return rc;
}

// The largest eigenvalue by the Lanczos driver, tolerance that of the
// power iteration, nev 1 below ncv = min(8, m) (for m = 1 the one value
// is the eigenvalue).
template <class T>
int lanczos(KOV_array_t S, int m, const Entries &e, double *lambda) {
  const int type = sizeof(T) == 4 ? KOV_TYPE_REAL4 : KOV_TYPE_REAL8;
  if (m == 1) {
    T v = 0;
    if (local_of(desc(e.values)).count > 0) v = *static_cast<const T *>(desc(e.values)->local_data_address);
    MPI_Allreduce(MPI_IN_PLACE, &v, 1, sizeof(T) == 4 ? MPI_FLOAT : MPI_DOUBLE, MPI_MAX,
                  VRENK_desc_pgrid_all_comm(desc(e.values)));
    *lambda = std::fabs(v);
    return 0;
  }
  int one = 1, extents[2] = {m, 1}, local[2] = {0, 1};
  KOV_array_t D = nullptr, V = nullptr;
  int dl = 0;
  VRENK_declare(&D, 1, &one, type, &dl);
  VRENK_declare(&V, 2, extents, type, local);
  T tol = sizeof(T) == 4 ? static_cast<T>(1e-3) : static_cast<T>(1e-4);
  int code = 0;
  KOV_eigen_sym(S, m, 1, std::min(8, m), 2, type, "LM", V, D, 100, &tol, &code, 0);
  if (code == 0) {
    // The one value lies on the first process of D's grid.
    T d = 0;
    if (local_of(desc(D)).count > 0) d = *static_cast<const T *>(desc(D)->local_data_address);
    MPI_Comm comm = VRENK_desc_pgrid_all_comm(desc(D));
    MPI_Bcast(&d, sizeof(T), MPI_BYTE, 0, comm);
    *lambda = d;
  }
  VRENK_free(&D);
  VRENK_free(&V);
  return code;
}

template <class T>
void shift_diagonal(Entries *e, double lambda) {
  const int c = local_of(desc(e->rows)).count;
  const int32_t *r = static_cast<const int32_t *>(desc(e->rows)->local_data_address);
  const int32_t *k = static_cast<const int32_t *>(desc(e->cols)->local_data_address);
  T *v = static_cast<T *>(desc(e->values)->local_data_address);
  for (int i = 0; i < c; ++i)
    if (r[i] == k[i]) v[i] = static_cast<T>(static_cast<double>(v[i]) + 2 * lambda);
}

template <class T>
int make_spsd_typed(int m, int limit, Entries *e, double *lambda) {
  KOV_array_t S = nullptr;
  int rc = KOV_i_declare_coo(&S, m, m, desc(e->values), desc(e->rows), desc(e->cols), 1);
  if (rc) return rc;
  *lambda = -1.0;
  if (power<T>(S, m, limit, lambda) != 0) rc = lanczos<T>(S, m, *e, lambda);
  KOV_i_free_sparse(&S);
  // The estimate as the values' precision holds it.
  *lambda = static_cast<T>(*lambda);
  if (rc == 0) shift_diagonal<T>(e, *lambda);
  return rc;
}

}  // namespace

int max_eig(KOV_array_t S, int type, int limit, double *lambda) {
  const int n = static_cast<Sparse_desc_p>(S)->m;
  return type == KOV_TYPE_REAL4 ? power<float>(S, n, limit, lambda) : power<double>(S, n, limit, lambda);
}

int make_spsd(int m, int type, int limit, Entries *e, double *lambda) {
  return type == KOV_TYPE_REAL4 ? make_spsd_typed<float>(m, limit, e, lambda)
                                : make_spsd_typed<double>(m, limit, e, lambda);
}

}  // namespace kov::sparse::random
