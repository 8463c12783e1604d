// Typed array-to-array copy kernels: between two arrays that each lie whole
// on one process, and between two distributed arrays.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "owner_maps.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"

namespace {

using namespace kov::movers;

// Element walk over the box min(e1, e2), axis k outermost.
template <class E>
void copy_slice(int k, const int *e1, const int *e2, const int *s1, const int *s2,
                const typename E::bits *from, typename E::bits *to) {
  // The smaller extent bounds each axis, so extents 4 and 3 copy indices 0 to 2, and a zero extent
  // copies nothing.
  const int n = e1[k] < e2[k] ? e1[k] : e2[k];
  if (k == 0) {
    // Strides count elements, not bytes, because the pointers are typed; the index is widened to
    // long before the multiplication so that a large offset does not overflow int.
    for (int i = 0; i < n; ++i) to[static_cast<long>(i) * s2[0]] = from[static_cast<long>(i) * s1[0]];
    return;
  }
  // The pointers are passed by value, so the inner levels advance their own copies and this level
  // steps from the start of each slice.
  for (int i = 0; i < n; ++i) {
    copy_slice<E>(k - 1, e1, e2, s1, s2, from, to);
    from += s1[k];
    to += s2[k];
  }
}

// Counts the elements of the whole array, in long; rank 0 gives 1 and a zero extent gives 0.
long element_count(VRENK_descriptor_p d) {
  long n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->extents[i];
  return n;
}

template <class E>
void local_to_local(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  int me = 0, ha = -1, hb = -1;
  VRENK_get_myrank(&me);
  VRENK_i_e_get_home(a, &ha);
  VRENK_i_e_get_home(b, &hb);
  // Only the two owners go on. Past this point a process that is not ha must be hb, which the
  // receiving branches below rely on.
  if (me != ha && me != hb) return;
  const long n = element_count(a);
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  // With a single axis, row and column order give the same storage, so the major setting matters
  // only for other ranks.
  const bool same_order = a->rank == 1 || a->major == b->major;
  if (same_order) {
    if (ha == hb) {
      // memcpy must not be given overlapping blocks, so two descriptors over the same storage are
      // left alone.
      if (a->local_data_address != b->local_data_address)
        std::memcpy(b->local_data_address, a->local_data_address, n * sizeof(typename E::bits));
    } else if (me == ha) {
      send_elements<E>(a->local_data_address, n, hb, VRENK_TAG_LOCAL_COPY, world);
    } else {
      recv_elements<E>(b->local_data_address, n, ha, VRENK_TAG_LOCAL_COPY, world);
    }
    return;
  }
  // The storage order changes: the owner of a sends its storage unchanged
  // and the receiver reorders it once.
  if (me == ha && ha != hb) {
    send_elements<E>(a->local_data_address, n, hb, VRENK_TAG_LOCAL_COPY, world);
    return;
  }
  // Reached by hb alone, or by the shared owner. If a 2 by 3 array has strides 3, 1 in sa and 1, 2
  // in sb, element (1, 0) moves from offset 3 to offset 1.
  int sa[VRENK_MAX_RANK + 1], sb[VRENK_MAX_RANK + 1];
  VRENK_i_get_strides(a->rank, a->extents, sa, VRENK_desc_order(a));
  VRENK_i_get_strides(b->rank, b->extents, sb, VRENK_desc_order(b));
  using T = typename E::bits;
  if (ha == hb) {
    copy_slice<E>(a->rank - 1, a->extents, a->extents, sa, sb,
                  static_cast<const T *>(a->local_data_address), static_cast<T *>(b->local_data_address));
    return;
  }
  // The scratch block holds a's elements in a's storage order, which is why the walk below reads
  // it with sa.
  T *scratch = static_cast<T *>(std::malloc(n * sizeof(T)));
  if (!scratch) KOV_i_error_malloc();
  recv_elements<E>(scratch, n, ha, VRENK_TAG_LOCAL_COPY, world);
  copy_slice<E>(a->rank - 1, a->extents, a->extents, sa, sb, scratch,
                static_cast<T *>(b->local_data_address));
  std::free(scratch);
}

template <class E>
void global_to_global(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (VRENK_i_are_distributions_identical(a, b)) {
    // Starts from the element size, so n is in bytes: size 8 with a 10 by 5 subgrid gives 400.
    long n = a->size;
    for (int i = 0; i < a->rank; ++i) n *= a->subgrid_sizes[i];
    // A negative n would turn into a huge size_t in memcpy, so it is stopped here along with zero.
    if (n > 0 && a->local_data_address != b->local_data_address)
      std::memcpy(b->local_data_address, a->local_data_address, n);
    return;
  }
  VRENK_i_new_send(a, b, nullptr);
}

}  // namespace

// The slice entry point takes untyped pointers and casts them to the bit type of T's width, so
// values move as raw bits without conversion.
#define VRENK_COPY_KERNELS(L, suffix, T)                                                       \
  void VRENK_i_local_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) {           \
    local_to_local<kov::Elem<T>>(a, b);                                                        \
  }                                                                                            \
  void VRENK_i_global_to_global_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b) {         \
    global_to_global<kov::Elem<T>>(a, b);                                                      \
  }                                                                                            \
  void VRENK_i_copy_elements_in_slice_##suffix(int k, const int *e1, const int *e2,            \
                                               const int *s1, const int *s2, const void *from, \
                                               void *to) {                                     \
    using B = kov::Bits<sizeof(T)>;                                                            \
    copy_slice<kov::Elem<T>>(k, e1, e2, s1, s2, static_cast<const B *>(from),                  \
                             static_cast<B *>(to));                                            \
  }

extern "C" {
KOV_FAMILY_TYPES(VRENK_COPY_KERNELS)
}
