// The records of the ILU and block Jacobi preconditioners. Each owns its
// storage (vectors freed with the record); the ILU's scratch vector is a
// library array that the release frees. Jacobi's record is the handle of
// the diagonal vector itself.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sparse_desc.h"
#include "vrenk_types.h"

namespace kov::iter {

// Bytes for count elements of size bytes, aligned for any element type.
struct Buffer {
  std::vector<std::max_align_t> words;
  void resize(std::int64_t count, int size) {
    words.assign(static_cast<std::size_t>((count * size + sizeof(std::max_align_t) - 1) /
                                          sizeof(std::max_align_t)) + 1,
                 std::max_align_t{});
  }
  void *data() { return words.data(); }
  template <class T>
  T *as() {
    return reinterpret_cast<T *>(words.data());
  }
};

}  // namespace kov::iter

// The whole matrix in CSR form on every process, its pivots and their
// positions, and the buffers of one application.
struct pc_ilu_s {
  KOV_array_t scratch = nullptr;  // laid out like x: A p before the sweeps
  kov::iter::Buffer rhs_full, sol_full;
  sparse_index_record csr{};
  std::vector<int32_t> csr_ptr, csr_col;
  kov::iter::Buffer csr_val;
  std::vector<int32_t> diag_pos;
  kov::iter::Buffer diag;  // the diagonal, then the inverted pivots
  int type = 0, size = 0;
};

// The LU factors of this process's diagonal blocks.
struct pc_bjacobi_s {
  int32_t nblocks = 0, nrows = 0, nvalues = 0, first_row = 0, first_block_row = 0;
  std::vector<int32_t> row_offsets;  // P + 1
  std::vector<int32_t> block_size;   // per local block row
  kov::iter::Buffer full;            // m elements
  kov::iter::Buffer piece;           // nrows elements: the solved rows
  std::vector<std::vector<int>> pivots;
  std::vector<kov::iter::Buffer> blocks;  // column-major, then the factors
  MPI_Comm comm = MPI_COMM_NULL;
  int type = 0, size = 0, m = 0;
};
