// The kept vector alignments of the products (see vector_alignment.h).
#include "vector_alignment.h"

#include <algorithm>
#include <mutex>

#include "vrenk_global.h"
#include "vrenk_movers.h"

namespace kov::dense {

namespace {

// Most recent last. Guarded by the mutex (the shut-down may clear it from
// another thread than the one that filled it).
struct Kept {
  std::mutex mutex;
  std::vector<std::shared_ptr<const Alignment>> list;
  // True from the first keep until drop_alignments clears it, so a later keep registers the
  // clean-up again.
  bool cleanup_registered = false;
};

Kept &kept() {
  static Kept k;
  return k;
}

MPI_Comm thread_world() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

}  // namespace

// Stores layout records of a and v for later matching, and plans both directions: in moves view to
// copy by perm, back moves copy to view by inverse.
Alignment::Alignment(VRENK_descriptor_p a, VRENK_descriptor_p v, VRENK_descriptor_p view,
                     VRENK_descriptor_p copy, const int *perm, const int *inverse, int v_axis_,
                     int lo_, int hi_, int block_)
    : a_layout(movers::layout_record(a)),
      v_layout(movers::layout_record(v)),
      v_axis(v_axis_),
      lo(lo_),
      hi(hi_),
      block(block_),
      world(thread_world()),
      rank(copy->rank),
      in(view, copy, perm),
      back(copy, view, inverse) {
  for (int k = 0; k < rank; ++k) {
    extents[k] = copy->extents[k];
    blocks[k] = copy->block_sizes[k];
    starts[k] = copy->block_start[k];
  }
}

// The plain integers and the communicator are compared first, so the layout comparisons run only
// for a likely match.
bool Alignment::fits(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis_, int lo_, int hi_,
                     int block_, MPI_Comm world_) const {
  return v_axis == v_axis_ && lo == lo_ && hi == hi_ && block == block_ && world == world_ &&
         movers::layout_matches(v_layout, v) && movers::layout_matches(a_layout, a);
}

// The limit is tested after each factor, so a huge vector returns early instead of multiplying on.
// A zero extent reached within the limit gives true.
bool alignments_kept(VRENK_descriptor_p v) {
  if (VRENK_i_mt_is_enabled()) return false;
  long n = 1;
  for (int k = 0; k < v->rank; ++k) {
    n *= v->extents[k];
    if (n > kKeptElements) return false;
  }
  return true;
}

// Searches from the newest entry and moves a hit to the end, which makes the front the least
// recently used. Returns null when nothing fits.
std::shared_ptr<const Alignment> find_alignment(VRENK_descriptor_p a, VRENK_descriptor_p v,
                                                int v_axis, int lo, int hi, int block) {
  const MPI_Comm world = thread_world();
  Kept &k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  for (auto it = k.list.rbegin(); it != k.list.rend(); ++it) {
    if (!(*it)->fits(a, v, v_axis, lo, hi, block, world)) continue;
    std::shared_ptr<const Alignment> found = *it;
    if (it != k.list.rbegin()) {
      // A reverse iterator's base() lies one past its element, hence the step: in a list of three,
      // a hit at index 1 has base() 2, and next(it).base() is 1. The copy in found keeps the
      // alignment alive through the erase.
      k.list.erase(std::next(it).base());
      k.list.push_back(found);
    }
    return found;
  }
  return nullptr;
}

void keep_alignment(std::shared_ptr<const Alignment> made) {
  Kept &k = kept();
  bool first = false;
  {
    std::lock_guard<std::mutex> hold(k.mutex);
    k.list.push_back(std::move(made));
    // Drops the least recently used entry; a caller still sharing it keeps it alive.
    if (k.list.size() > kKeptAlignments) k.list.erase(k.list.begin());
    first = !k.cleanup_registered;
    k.cleanup_registered = true;
  }
  // Called with the mutex released, since drop_alignments locks that same non-recursive mutex.
  if (first) KOV_cleanup_register_func(drop_alignments);
}

void drop_alignments() {
  Kept &k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  k.list.clear();
  k.cleanup_registered = false;
}

size_t kept_alignments() {
  Kept &k = kept();
  std::lock_guard<std::mutex> hold(k.mutex);
  return k.list.size();
}

}  // namespace kov::dense
