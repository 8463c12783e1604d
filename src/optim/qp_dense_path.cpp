// The dense path of the quadratic programming solver.
#include "qp_iteration.h"

namespace kov::qp {

std::unique_ptr<Path> make_dense_path(const Problem &) { return nullptr; }

}  // namespace kov::qp
