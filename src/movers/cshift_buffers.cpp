// Work buffers of the distributed circular shift, kept between calls: a
// shift of a large array needs buffers of the size of what changes owner,
// and fresh pages cost more to fault in than the copies into them. A few
// freed buffers are kept for the next shift and released at shut-down.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "vrenk_cshift.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

struct Kept {
  void *data;
  long bytes;
};

constexpr size_t kKeep = 4;

std::mutex cshift_buffer_mutex;
std::vector<Kept> *kept = nullptr;  // null until the first buffer is given back in a run

void release_all() {
  std::lock_guard<std::mutex> hold(cshift_buffer_mutex);
  if (!kept) return;
  for (const Kept &k : *kept) std::free(k.data);
  delete kept;
  kept = nullptr;
}

}  // namespace

extern "C" {

void *KOV_i_cshift_buffer_take(long bytes, long *capacity) {
  if (bytes <= 0) bytes = 1;
  {
    std::lock_guard<std::mutex> hold(cshift_buffer_mutex);
    if (kept) {
      size_t best = kept->size();
      for (size_t i = 0; i < kept->size(); ++i)
        if ((*kept)[i].bytes >= bytes && (best == kept->size() || (*kept)[i].bytes < (*kept)[best].bytes))
          best = i;
      if (best < kept->size()) {
        const Kept k = (*kept)[best];
        kept->erase(kept->begin() + static_cast<long>(best));
        *capacity = k.bytes;
        return k.data;
      }
    }
  }
  void *p = std::malloc(static_cast<size_t>(bytes));
  if (!p) KOV_i_error_malloc();
  *capacity = bytes;
  return p;
}

void KOV_i_cshift_buffer_give(void *data, long capacity) {
  if (!data) return;
  std::lock_guard<std::mutex> hold(cshift_buffer_mutex);
  if (!kept) {
    kept = new std::vector<Kept>;
    KOV_cleanup_register_func(release_all);
  }
  kept->push_back({data, capacity});
  if (kept->size() <= kKeep) return;
  size_t smallest = 0;
  for (size_t i = 1; i < kept->size(); ++i)
    if ((*kept)[i].bytes < (*kept)[smallest].bytes) smallest = i;
  std::free((*kept)[smallest].data);
  kept->erase(kept->begin() + static_cast<long>(smallest));
}

}  // extern "C"
