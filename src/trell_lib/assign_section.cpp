// The debugger's assignment: every process walks the section in order and
// stores through the element setter, so the owner of each element keeps the
// value at that position of its own buffer. A single element is stored from
// each process's buffer in turn, so the last process's value remains.
//
// The setter does not take 8-byte integers; their walk stores nothing.
#include <cstdint>
#include <cstring>

#include "section_walk.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_trell.h"

namespace {

// The position in the buffer of the element being stored.
int64_t j_addr = 0;

bool single_element(int count, const int *lb, const int *ub) {
  for (int i = 0; i < count; ++i)
    if (lb[i] != ub[i]) return false;
  return true;
}

// One walk for the five types the setter takes: each value passes through
// an aligned private element of its size.
void assign_walk(const unsigned char *buffer, KOV_array_t a, int esize, int count,
                 const int *lb, const int *ub, const int *st, bool single) {
  alignas(16) unsigned char value[16] = {};
  if (single) {
    MPI_Comm world;
    VRENK_i_MPI_get_comm_world(&world);
    int nprocs = 0, me = 0;
    MPI_Comm_size(world, &nprocs);
    MPI_Comm_rank(world, &me);
    for (int j = 0; j < nprocs; ++j) {
      int coords[VRENK_MAX_RANK + 1] = {};
      if (me == j) {
        std::memcpy(coords, lb, sizeof(int) * count);
        std::memcpy(value, buffer, esize);
      }
      MPI_Bcast(coords, count, MPI_INT, j, world);
      KOV_set_array_element_on_proc(a, coords, value, j);
    }
    return;
  }
  trell::walk_section(count, lb, ub, st, [&](const int *coords) {
    std::memcpy(value, buffer + j_addr * esize, esize);
    KOV_set_array_element(a, const_cast<int *>(coords), value);
    ++j_addr;
  });
}

}  // namespace

extern "C" {

int KOV_assign_array(const void *buffer, KOV_array_t a, int count, const int *lb,
                     const int *ub, const int *st) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  if (count != d->rank) return -1;
  const bool single = single_element(count, lb, ub);
  j_addr = 0;
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  // An 8-byte integer array is left as it is.
  if (d->type == KOV_TYPE_INT8) return 0;
  const int size = kov::elem_size(d->type);
  if (size < 0) return -1;
  assign_walk(bytes, a, size, count, lb, ub, st, single);
  return 0;
}

}  // extern "C"
