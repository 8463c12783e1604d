/* Counting locks of descriptors, and the deadlock-free lock of up to ten
 * operands (dense arrays, or dense arrays and sparse matrices by their
 * handles). Outside multithreaded mode they do nothing. */
#ifndef VRENK_LOCKS_H
#define VRENK_LOCKS_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KOV_API VRENK_data_lock_p VRENK_alloc_data_lock(void);
KOV_API void VRENK_delete_data_lock(VRENK_data_lock_p lock);
KOV_API int VRENK_thread_desc_lock(VRENK_descriptor_p *descs, int n, int level);
KOV_API int VRENK_thread_desc_unlock(VRENK_descriptor_p *descs, int n);
/* The same over dense array and sparse matrix handles. */
KOV_API int VRENK_thread_desc_mixed_lock(void **handles, int n, int level);
KOV_API int VRENK_thread_desc_mixed_unlock(void **handles, int n);

#ifdef __cplusplus
}

namespace kov {

// Holds the data locks of a public routine's operands for a scope, released
// in reverse order when it ends. An empty one takes its operands later.
class DescLock {
 public:
  DescLock() = default;
  template <class... D>
  DescLock(int level, D... descs) {
    take(level, descs...);
  }
  ~DescLock() { release(); }
  DescLock(const DescLock &) = delete;
  DescLock &operator=(const DescLock &) = delete;

  // Locks the operands; the lock must hold none yet.
  template <class... D>
  void take(int level, D... descs) {
    static_assert(sizeof...(D) <= 10, "at most ten operands");
    n_ = 0;
    ((descs_[n_++] = descs), ...);
    VRENK_thread_desc_lock(descs_, n_, level);
  }

  // Releases what it holds, early.
  void release() {
    if (n_) VRENK_thread_desc_unlock(descs_, n_);
    n_ = 0;
  }

 private:
  int n_ = 0;
  VRENK_descriptor_p descs_[10] = {};
};

// The same over translated handles of dense arrays and sparse matrices.
class MixedLock {
 public:
  MixedLock() = default;
  template <class... H>
  MixedLock(int level, H... handles) {
    take(level, handles...);
  }
  ~MixedLock() { release(); }
  MixedLock(const MixedLock &) = delete;
  MixedLock &operator=(const MixedLock &) = delete;

  // Locks the operands; the lock must hold none yet.
  template <class... H>
  void take(int level, H... handles) {
    static_assert(sizeof...(H) <= 10, "at most ten operands");
    n_ = 0;
    ((handles_[n_++] = handles), ...);
    VRENK_thread_desc_mixed_lock(handles_, n_, level);
  }

  // Releases what it holds, early.
  void release() {
    if (n_) VRENK_thread_desc_mixed_unlock(handles_, n_);
    n_ = 0;
  }

 private:
  int n_ = 0;
  void *handles_[10] = {};
};

}  // namespace kov
#endif

#endif /* VRENK_LOCKS_H */
