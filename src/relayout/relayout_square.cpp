// The square-block copies the factorisations work in (see
// vrenk_relayout.h): a matrix whose row and column blocks are equal, as the
// distributed LU and Cholesky kernels and the eigensolvers need. Both are
// declared by every process alike and filled collectively.
#include <algorithm>
#include <vector>

#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"

int make_square_copy(VRENK_descriptor_p a, int row, int col, int max_block,
                     VRENK_descriptor_p *copy) {
  std::vector<int> blocks(a->block_sizes, a->block_sizes + a->rank), flags(a->rank, 0);
  const int b = std::min({a->block_sizes[row], a->block_sizes[col], max_block});
  blocks[row] = blocks[col] = b;
  KOV_array_t h = nullptr;
  *copy = nullptr;
  if (int rc = KOV_i_declare_detailed(&h, nullptr, a->rank, a->extents, a->type, blocks.data(),
                                      a->block_start, flags.data(), a->procgrid_descriptor,
                                      KOV_USE_MALLOC))
    return rc;
  *copy = static_cast<VRENK_descriptor_p>(h);
  return VRENK_i_copy_array(a, *copy);
}

int make_square_matrix(VRENK_descriptor_p a, int row, int col, int b, VRENK_descriptor_p *copy) {
  const int order[2] = {row, col};
  int ext[2], map[2], local[2] = {1, 0}, blocks[2] = {b, b};
  for (int i = 0; i < 2; ++i) {
    ext[i] = a->extents[order[i]];
    map[order[i]] = i;
  }
  KOV_array_t t = nullptr;
  *copy = nullptr;
  if (int rc = VRENK_declare_detailed(&t, 2, ext, a->type, local, blocks)) return rc;
  *copy = static_cast<VRENK_descriptor_p>(t);
  VRENK_i_new_send(a, *copy, map);
  return 0;
}
