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
// Operand is a descriptor (DescLock) or a translated handle of a dense array
// or a sparse matrix (MixedLock).
template <class Operand, int (*Lock)(Operand *, int, int), int (*Unlock)(Operand *, int)>
class OperandLock {
 public:
  OperandLock() = default;
  template <class... D>
  OperandLock(int level, D... operands) {
    take(level, operands...);
  }
  ~OperandLock() { release(); }
  OperandLock(const OperandLock &) = delete;
  OperandLock &operator=(const OperandLock &) = delete;

  // Locks the operands; the lock must hold none yet. A null operand (an
  // optional one the call was not given) takes no lock.
  template <class... D>
  void take(int level, D... operands) {
    static_assert(sizeof...(D) <= 10, "at most ten operands");
    n_ = 0;
    ((operands ? void(operands_[n_++] = operands) : void()), ...);
    Lock(operands_, n_, level);
  }

  // Releases what it holds, early.
  void release() {
    if (n_) Unlock(operands_, n_);
    n_ = 0;
  }

 private:
  int n_ = 0;
  Operand operands_[10] = {};
};

using DescLock = OperandLock<VRENK_descriptor_p, VRENK_thread_desc_lock, VRENK_thread_desc_unlock>;
using MixedLock = OperandLock<void *, VRENK_thread_desc_mixed_lock, VRENK_thread_desc_mixed_unlock>;

}  // namespace kov
#endif

#endif /* VRENK_LOCKS_H */
