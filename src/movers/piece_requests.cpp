/*
 * Supplies scratch memory, from the heap or as a mapping of its own depending on size, and builds
 * the datatype that picks one owner's elements out of a whole array. Nothing records how a block
 * was obtained: the byte count decides again when it is given back, so both calls must pass the
 * same one.
 */
#include "piece_requests.h"

#include <sys/mman.h>

namespace kov::movers {

namespace {

// Huge pages are not asked for: where the kernel compacts memory for them
// on demand, the first touch of a fresh area can stall for seconds.
constexpr size_t kMapped = size_t{1} << 20;
constexpr size_t kPage = size_t{4} << 10;

size_t mapped_size(size_t bytes) {
  // Rounds up to whole pages: 1048577 bytes become 1052672.
  return (bytes + kPage - 1) / kPage * kPage;
}

}  // namespace

void *scratch_take(size_t bytes) {
  if (bytes < kMapped) {
    void *p = std::malloc(bytes);
    if (!p) KOV_i_error_malloc();
    return p;
  }
  void *p =
      mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) KOV_i_error_malloc();
  return p;
}

void scratch_give(void *data, size_t bytes) {
  if (!data) return;
  if (bytes < kMapped)
    std::free(data);
  else
    munmap(data, mapped_size(bytes));
}

MPI_Datatype piece_type(int rank, const int *ext, const long *strides, const int *c,
                        int *const *maps, MPI_Datatype element, long element_bytes) {
  MPI_Datatype inner = element;
  std::vector<MPI_Aint> displs;
  std::vector<int> lengths;
  for (int b = 0; b < rank; ++b) {
    displs.clear();
    lengths.clear();
    const bool merge = b == 0 && strides[0] == 1;
    for (int i = 0; i < ext[b]; ++i) {
      if (maps[b][i] != c[b]) continue;
      // With stride 1 the byte displacement divided by the element size is the index itself, so
      // owned indices 0, 1, 4, 5 become two runs of length 2, at 0 and 4.
      if (merge && !lengths.empty() && displs.back() / element_bytes + lengths.back() == i) {
        ++lengths.back();
        continue;
      }
      displs.push_back(static_cast<MPI_Aint>(i) * strides[b] * element_bytes);
      lengths.push_back(1);
    }
    // No owned index on one axis empties the whole piece; the type built so far is freed first.
    if (displs.empty()) {
      if (inner != element) MPI_Type_free(&inner);
      return MPI_DATATYPE_NULL;
    }
    MPI_Datatype outer;
    if (merge)
      MPI_Type_create_hindexed(static_cast<int>(displs.size()), lengths.data(), displs.data(),
                               inner, &outer);
    else
      MPI_Type_create_hindexed_block(static_cast<int>(displs.size()), 1, displs.data(), inner,
                                     &outer);
    // MPI lets a type be freed once another is built on it; the caller's element type is left
    // alone.
    if (inner != element) MPI_Type_free(&inner);
    inner = outer;
  }
  // At rank 0 no level was built, so this wraps the element in a new type that the caller can
  // free.
  if (inner == element) MPI_Type_contiguous(1, element, &inner);
  MPI_Type_commit(&inner);
  return inner;
}

}  // namespace kov::movers
