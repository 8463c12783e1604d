// The storage of one element inside a known L or U block, shared by the
// element lookup and the value distribution: the pattern bit decides
// whether the element is stored, a missing block is allocated zeroed when
// asked, and the address follows the compressed layout of the block.
#pragma once

#include <cstddef>

#include "vrenk_splus.h"

namespace splus {

// Element at offset r of its block row and offset c of block column J
// (width wJ) in L block pos; null when row r is not in the pattern (with
// allocate also status -2) or the block is absent and allocate is 0.
inline double *l_slot(SP_SNmatrix *sn, int pos, int r, int c, int wJ, int allocate) {
  const SP_pattern_t pattern = sn->l_pattern[pos];
  if (!((pattern >> r) & 1)) {
    if (allocate) sp_errno = -2;
    return nullptr;
  }
  const int rows = sn->l_nrows[pos];
  if (!sn->l_blocks[pos]) {
    if (!allocate) return nullptr;
    sn->l_blocks[pos] = SP_MallocElem(static_cast<size_t>(rows) * static_cast<size_t>(wJ));
  }
  return sn->l_blocks[pos] + static_cast<size_t>(rows) * c + SP_BitRank(pattern, r);
}

// The same for U block pos of block row I (width wI): column offset c in
// the pattern, row offset r.
inline double *u_slot(SP_SNmatrix *sn, int pos, int r, int c, int wI, int allocate) {
  const SP_pattern_t pattern = sn->u_pattern[pos];
  if (!((pattern >> c) & 1)) {
    if (allocate) sp_errno = -2;
    return nullptr;
  }
  if (!sn->u_blocks[pos]) {
    if (!allocate) return nullptr;
    sn->u_blocks[pos] = SP_MallocElem(static_cast<size_t>(wI) * static_cast<size_t>(sn->u_ncols[pos]));
  }
  return sn->u_blocks[pos] + static_cast<size_t>(wI) * SP_BitRank(pattern, c) + r;
}

}  // namespace splus
