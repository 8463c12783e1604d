// The sparse path of the quadratic programming solver: not made yet, so a
// call whose matrices are sparse answers 101.
#include "qp_iteration.h"

namespace kov::qp {

std::unique_ptr<Path> make_sparse_path(const Problem &) { return nullptr; }

}  // namespace kov::qp
