// The entries a parallel debugger calls inside every process: the shape of
// an array, a section's values replicated on every process, the owners of a
// section's elements, and an assignment from buffers the debugger fills.
//
// The debugger may pass any value as a handle. The fault-guarded probe
// answers for it before anything reads through it, and nothing is probed
// before the library runs or after it stops, when no handle is live and a
// probe would start the library. Every section is checked against the
// records that hold it and against the array's extents before use. The
// collective entries agree on the outcome over the world first, so that a
// request one process refuses is refused by all instead of leaving the
// others waiting.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "section_walk.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_safety.h"
#include "vrenk_trell.h"

extern "C" {
// Two words for the debugger's own use; the library never touches them.
KOV_API int TRELL_kov = 1;
KOV_API int KOV_TRELL_f = 1;
}

namespace {

TRELL_kov_bounds_t debug_array_bounds = {};

// The triples of the last fetch or assignment.
int section_lb[TRELL_KOV_MAX_TRIPLES], section_ub[TRELL_KOV_MAX_TRIPLES],
    section_st[TRELL_KOV_MAX_TRIPLES];

TRELL_kov_replicated_t local_data = {nullptr, nullptr};

TRELL_kov_mem_t mem_data = {nullptr, nullptr, 0};
int num_elm0 = 0;
// What the assignment buffer holds room for.
int64_t mem_count = 0;
int mem_esize = 0;

// The dense descriptor a designates, or null.
VRENK_descriptor_p dense(KOV_array_t a) {
  if (!a || !kov::library_up()) return nullptr;
  void *record = nullptr;
  if (KOV_i_translate_desc_nosignals(a, &record) != KOV_DESC_KIND_DENSE) return nullptr;
  // A live record whose fields do not hold together is refused too: the
  // walks below trust its extents, blocks and grid.
  auto *d = static_cast<VRENK_descriptor_p>(record);
  return validate_vrenk_array(d) == 0 ? d : nullptr;
}

// A section read from the variable arguments: count triples, when count is
// d's rank and no more than the room there is; nothing is read otherwise,
// so a wrong count never reads past the arguments passed.
struct Section {
  int count = 0;
  int lb[VRENK_MAX_RANK + 1], ub[VRENK_MAX_RANK + 1], st[VRENK_MAX_RANK + 1];

  bool read(VRENK_descriptor_p d, int n, int room, va_list args) {
    if (!d || n != d->rank || n < 1 || n > room) return false;
    count = n;
    for (int i = 0; i < n; ++i) {
      lb[i] = va_arg(args, int);
      ub[i] = va_arg(args, int);
      st[i] = va_arg(args, int);
    }
    return true;
  }

  // One triple per axis of d, each inside its extent, lower not above
  // upper, stride at least 1.
  bool fits(VRENK_descriptor_p d) const {
    if (!d || count != d->rank) return false;
    for (int i = 0; i < count; ++i)
      if (lb[i] < 0 || lb[i] > ub[i] || ub[i] >= d->extents[i] || st[i] < 1) return false;
    return true;
  }

  void keep() const {
    for (int i = 0; i < count; ++i) {
      section_lb[i] = lb[i];
      section_ub[i] = ub[i];
      section_st[i] = st[i];
    }
  }

  int64_t elements() const { return trell::section_count(count, lb, ub, st); }
};

MPI_Comm thread_world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// Each flag's minimum over the world.
void agree(int *flags, int n) {
  MPI_Allreduce(MPI_IN_PLACE, flags, n, MPI_INT, MPI_MIN, thread_world());
}

// No C++ exception leaves an entry: an exhausted heap is the out-of-memory
// report, anything else the fallback answer.
template <class R, class Body>
R shielded(R fallback, Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    KOV_i_error_malloc();
  } catch (...) {
    return fallback;
  }
}

void release_fetch() {
  if (local_data.data) kov_i_free_replicated(&local_data);
  local_data.copy = nullptr;
  local_data.data = nullptr;
}

}  // namespace

extern "C" {

TRELL_kov_bounds_t *TRELL_kov_get_adims(KOV_array_t a) {
  return shielded(&debug_array_bounds, [&] {
    VRENK_descriptor_p d = dense(a);
    if (!d || d->rank < 0 || d->rank > TRELL_KOV_MAX_AXES) {
      debug_array_bounds.valid = 0;
      return &debug_array_bounds;
    }
    debug_array_bounds.valid = 1;
    debug_array_bounds.rank = kov_i_get_rank(a);
    debug_array_bounds.type = kov_i_get_debug_type(a);
    debug_array_bounds.size = kov_i_get_size(a);
    for (int i = 0; i < debug_array_bounds.rank; ++i) {
      debug_array_bounds.lower[i] = 0;
      debug_array_bounds.upper[i] = kov_i_get_ub(a, i) - 1;
    }
    return &debug_array_bounds;
  });
}

void *TRELL_kov_get_data(KOV_array_t a, int count, ...) {
  if (!kov::library_up()) return nullptr;
  Section s;
  VRENK_descriptor_p d = dense(a);
  va_list args;
  va_start(args, count);
  int ok = d && s.read(d, count, TRELL_KOV_MAX_TRIPLES, args) && s.fits(d);
  va_end(args);
  return shielded(static_cast<void *>(nullptr), [&]() -> void * {
    agree(&ok, 1);
    if (!ok) return nullptr;
    TRELL_kov_get_adims(a);
    s.keep();
    release_fetch();
    kov_i_global_2_replicated(&local_data, a, s.count, s.lb, s.ub, s.st);
    return local_data.data;
  });
}

void TRELL_kov_free_data(void) {
  shielded(0, [] {
    release_fetch();
    return 0;
  });
}

short *TRELL_kov_get_layout(KOV_array_t a, int count, ...) {
  if (!kov::library_up()) return nullptr;
  Section s;
  VRENK_descriptor_p d = dense(a);
  va_list args;
  va_start(args, count);
  int ok = d && s.read(d, count, VRENK_MAX_RANK, args) && s.fits(d);
  va_end(args);
  return shielded(static_cast<short *>(nullptr), [&]() -> short * {
    agree(&ok, 1);
    if (!ok) return nullptr;
    return kov_i_layout(a, s.lb, s.ub, s.st);
  });
}

TRELL_kov_mem_t *TRELL_kov_alloc_mem(int count, int esize, int extra) {
  if (count == 0) return nullptr;
  num_elm0 = esize;
  std::free(mem_data.buffer);
  std::free(mem_data.extra);
  mem_data.buffer = nullptr;
  mem_data.extra = nullptr;
  mem_count = 0;
  mem_esize = 0;
  if (esize < 0) return &mem_data;
  // A buffer that cannot be had stays null, and the assignment then stores
  // nothing.
  if (count > 0 && esize > 0) {
    mem_data.buffer = std::malloc(static_cast<size_t>(count) * static_cast<size_t>(esize));
    if (mem_data.buffer) {
      mem_count = count;
      mem_esize = esize;
    }
  }
  if (extra && esize > 0) mem_data.extra = std::malloc(static_cast<size_t>(esize));
  return &mem_data;
}

int TRELL_kov_do_assign(KOV_array_t a, int count, ...) {
  if (!kov::library_up()) return 0;
  Section s;
  VRENK_descriptor_p d = dense(a);
  va_list args;
  va_start(args, count);
  const bool fits = d && s.read(d, count, TRELL_KOV_MAX_TRIPLES, args) && s.fits(d);
  va_end(args);
  // A buffer present must hold the whole section in the array's element
  // size; every process must have one for the values to be stored, or none.
  const bool has = mem_data.buffer != nullptr;
  const bool room = !has || (fits && mem_esize == d->size && mem_count >= s.elements());
  int flags[3] = {fits && room, has, !has};
  return shielded(0, [&] {
    agree(flags, 3);
    const bool all_have = flags[1], none_has = flags[2];
    if (!flags[0] || (!all_have && !none_has)) return 0;
    s.keep();
    if (all_have) {
      KOV_assign_array(mem_data.buffer, a, s.count, s.lb, s.ub, s.st);
      std::free(mem_data.buffer);
      mem_data.buffer = nullptr;
      mem_count = 0;
    }
    std::free(mem_data.extra);
    mem_data.extra = nullptr;
    mem_data.word = 0;
    return 1;
  });
}

}  // extern "C"
