// The gather-scatter plan of a distributed vector, and the gather of a whole
// copy onto every process and the scatter of a whole copy back.
//
// The processes of a vector's grid are ranked in the grid's communicator by
// their grid coordinate, so one all-gather in rank order lays the local
// parts out coordinate after coordinate. That is the vector in global order
// when every process holds at most one block and the first block lies on
// coordinate 0; otherwise the plan's index list puts each gathered element
// at its global index.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <mpi.h>

#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_gather_scatter.h"
#include "vrenk_proc_grid.h"

namespace {

template <class T>
T *allocate(std::size_t count) {
  void *p = std::malloc((count ? count : 1) * sizeof(T));
  if (!p) KOV_i_error_malloc();
  return static_cast<T *>(p);
}

// Moves elements of `size` bytes: dest[to(k)] = src[from(k)] for k < count.
template <class To, class From>
void move_elements(int size, std::size_t count, const void *src, void *dest, To to, From from) {
  const auto *s = static_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dest);
  auto run = [&](auto word) {
    using W = decltype(word);
    for (std::size_t k = 0; k < count; ++k)
      std::memcpy(d + sizeof(W) * to(k), s + sizeof(W) * from(k), sizeof(W));
  };
  switch (size) {
    case 4: run(uint32_t{}); break;
    case 8: run(uint64_t{}); break;
    default:
      for (std::size_t k = 0; k < count; ++k)
        std::memcpy(d + static_cast<std::size_t>(size) * to(k),
                    s + static_cast<std::size_t>(size) * from(k), size);
  }
}

}  // namespace

extern "C" {

int KOV_i_gather_scatter_setup(VRENK_descriptor_p x, gather_scatter_plan **out) {
  auto *plan = allocate<gather_scatter_plan>(1);
  const int n = x->extents[0];
  VRENK_procgrid_desc_p g = x->procgrid_descriptor;
  const int P = g->rank >= 1 ? g->grid_extents[0] : 1;
  const int nb = x->block_sizes[0] > 0 ? x->block_sizes[0] : 1;
  const int start = P > 1 ? x->block_start[0] % P : 0;
  plan->n = n;
  plan->cyclic = static_cast<long>(nb) * P < n || start != 0;
  plan->owner = allocate<int32_t>(n);
  plan->offsets = allocate<int32_t>(static_cast<std::size_t>(P) + 1);
  plan->indices = allocate<int32_t>(n);
  std::vector<int32_t> count(P, 0);
  for (int i = 0; i < n; ++i) {
    plan->owner[i] = (i / nb + start) % P;
    ++count[plan->owner[i]];
  }
  plan->offsets[0] = 0;
  for (int q = 0; q < P; ++q) plan->offsets[q + 1] = plan->offsets[q] + count[q];
  std::vector<int32_t> next(plan->offsets, plan->offsets + P);
  for (int i = 0; i < n; ++i) plan->indices[next[plan->owner[i]]++] = i;
  *out = plan;
  return 0;
}

int KOV_i_gather_vec(VRENK_descriptor_p x, void *dest, gather_scatter_plan *plan) {
  if (x->rank != 1) return KOV_ERR_ARG_RANK;
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(x);
  if (comm == MPI_COMM_NULL) return 0;
  int P = 1;
  MPI_Comm_size(comm, &P);
  const int size = x->size;
  const std::size_t local = static_cast<std::size_t>(x->subgrid_sizes[0]);
  if (P == 1) {
    if (local) std::memcpy(dest, x->local_data_address, local * size);
    return 0;
  }
  // Counts in elements of `size` bytes, so that no byte count overflows.
  MPI_Datatype elem;
  MPI_Type_contiguous(size, MPI_BYTE, &elem);
  MPI_Type_commit(&elem);
  std::vector<int> counts(P), displs(P);
  for (int q = 0; q < P; ++q) {
    counts[q] = plan->offsets[q + 1] - plan->offsets[q];
    displs[q] = plan->offsets[q];
  }
  static const unsigned char none = 0;
  const void *send = local ? x->local_data_address : &none;
  if (!plan->cyclic) {
    MPI_Allgatherv(send, static_cast<int>(local), elem, dest, counts.data(), displs.data(), elem,
                   comm);
  } else {
    void *gathered = allocate<unsigned char>(static_cast<std::size_t>(plan->n) * size);
    MPI_Allgatherv(send, static_cast<int>(local), elem, gathered, counts.data(), displs.data(),
                   elem, comm);
    reorder_local_vector(x->type, gathered, dest, plan->offsets, plan->indices, P);
    std::free(gathered);
  }
  MPI_Type_free(&elem);
  return 0;
}

void reorder_local_vector(int type, const void *gathered, void *dest, const int32_t *offsets,
                          const int32_t *indices, int nprocs) {
  const std::size_t n = static_cast<std::size_t>(offsets[nprocs]);
  move_elements(
      kov::elem_size(type), n, gathered, dest, [&](std::size_t k) { return indices[k]; },
      [](std::size_t k) { return k; });
}

int KOV_i_scatter_vec(void *source, VRENK_descriptor_p x, gather_scatter_plan *plan) {
  if (x->rank != 1) return KOV_ERR_ARG_RANK;
  const int q = x->procgrid_descriptor->grid_coor[0];
  const std::size_t local = static_cast<std::size_t>(x->subgrid_sizes[0]);
  if (q < 0 || local == 0) return 0;
  const int first = plan->offsets[q];
  if (!plan->cyclic) {
    std::memcpy(x->local_data_address,
                static_cast<const unsigned char *>(source) +
                    static_cast<std::size_t>(plan->indices[first]) * x->size,
                local * x->size);
    return 0;
  }
  move_elements(
      x->size, local, source, x->local_data_address, [](std::size_t k) { return k; },
      [&](std::size_t k) { return plan->indices[first + k]; });
  return 0;
}

int KOV_i_gather_scatter_dealloc(gather_scatter_plan *plan) {
  if (!plan) return 0;
  std::free(plan->owner);
  std::free(plan->offsets);
  std::free(plan->indices);
  std::free(plan);
  return 0;
}

}  // extern "C"
