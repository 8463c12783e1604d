// What the matrix-vector product and the outer product share: the vector
// operands brought into A's axis order and onto A's process grid, the
// block sizes of the M x N matrix a kernel hands to the PBLAS, the
// kernels' re-blocked copies (operand proxies), and the PBLAS call frame.
// Everything here works on descriptors the driver has translated and
// locked; what it declares it frees. The instance loop over A's two matrix
// axes is the slicer's (vrenk_slicer_loop.hpp).
#pragma once

#include <memory>
#include <optional>

#include "vrenk_la.hpp"
#include "vrenk_locks.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_slicer_loop.hpp"
#include "vrenk_types.h"

namespace kov::dense {

// The copies' lock level: communicators and, for rank 1 and 2, the BLACS
// grid of the calling thread.
constexpr int kLockLevel = 0;

// Block sizes of the M x N matrix on which the PBLAS run, read from the
// array whose axes lo and hi hold the matrix (M x N, or N x M when
// transposed): the array's own block sizes, or for the transposed matrix
// block sizes that give the exchanged axes no larger blocks than the grid
// needs; never above the extents.
struct ProductBlocks {
  int rows, cols;
};
ProductBlocks product_blocks(VRENK_descriptor_p a, int lo, int hi, bool transposed);

// A vector operand v of rank r - 1 seen as an array of A's rank r whose
// axis lo has extent 1, whose axis hi is v's vector axis and whose other
// axes are v's other axes in their order, on A's grid and laid out along
// those instance axes as A is, so that the slicer takes it with A. It is a
// view of v's own storage when that already holds, otherwise a copy filled
// from the view (through a permutation where the vector axis moves), which
// send_back writes into v again; nothing goes back otherwise (a product
// refused half-way leaves v as it was). A copy's way in and back is kept
// for later calls on the same layouts (vector_alignment.h).
struct Alignment;
class AlignedVector {
 public:
  AlignedVector() = default;
  ~AlignedVector();
  AlignedVector(const AlignedVector &) = delete;
  AlignedVector &operator=(const AlignedVector &) = delete;

  // block: the block size of a copy along the vector axis. Returns the
  // copy's code. A copy through a kept alignment is declared here and
  // filled by finish, which every caller runs after aligning both vectors
  // and before using them.
  int align(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi, int block);
  // Fills the copies align left to fill, of both vectors in one exchange
  // (the copy of each as its own run would make it).
  static void finish(AlignedVector &first, AlignedVector &second);
  VRENK_descriptor_p get() const { return copy_ ? copy_ : aligned_ ? aligned_->get() : nullptr; }
  // Writes a copy back into v's storage; nothing for a view.
  int send_back();

 private:
  // The copy of a kept alignment, declared and filled by its plan.
  int take(std::shared_ptr<const Alignment> kept, VRENK_descriptor_p a, VRENK_descriptor_p v);
  // Holds and locks the copy, to be filled by finish.
  void fill(VRENK_descriptor_p copy, VRENK_descriptor_p v);

  VRENK_descriptor_p alias_ = nullptr;
  DescLock alias_lock_;
  std::optional<Proxy> aligned_;
  // A copy made through a kept alignment: the vector, its copy and the
  // copy's lock.
  std::shared_ptr<const Alignment> kept_;
  VRENK_descriptor_p v_ = nullptr, copy_ = nullptr;
  DescLock copy_lock_;
  bool pending_ = false;  // the copy is still to be filled
};

// Whether v's axes other than v_axis have, in order, the extents of A's
// axes other than lo and hi.
bool instance_extents_match(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi);

// out, the proxy of a 1 x n slice, takes the slice with block size `block`
// along its vector axis: the slice itself when it has that block and force
// is 0, else a copy of it, locked while held; the copy goes back through
// the array copy. Returns the copy's code.
int reblock_vector(Proxy &out, int block, bool force);

// out, the proxy of a matrix a (axes 0 and 1), takes its M x N matrix
// (a's transpose when transposed) with block sizes b: a itself when it has
// them and neither flag is set, else a copy, transposed back into M x N
// when transposed, locked at lock_level while held (-1: not locked); the
// copy goes back through the re-block, transposed again. Returns the
// copy's code.
int reblock_matrix(Proxy &out, ProductBlocks b, bool transposed, bool force, int lock_level = kLockLevel);

// The arguments of one PBLAS call on arrays of one BLACS grid: the
// descriptors as the call takes them (a local leading dimension of at
// least 1), and the local data (never null).
class PblasFrame {
 public:
  PblasFrame(VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y);
  PblasFrame(const PblasFrame &) = delete;
  PblasFrame &operator=(const PblasFrame &) = delete;
  // Whether this process belongs to the arrays' BLACS grid.
  bool member() const;
  const int *desc(int i) const { return desc_[i].d; }
  void *data(int i) const;

 private:
  VRENK_descriptor_p d_[3];
  kov::la::CallDesc desc_[3];
  mutable double dummy_[4] = {};
};

// A refused call of the products' entries: its code and the argument
// positions its report names.
struct Refusal {
  int code = 0;
  int count = 0;
  int positions[2] = {};
};

inline Refusal refuse(int code, int first = 0, int second = 0) {
  Refusal r;
  r.code = code;
  if (first) r.positions[r.count++] = first;
  if (second) r.positions[r.count++] = second;
  return r;
}

inline bool real_type(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8; }

}  // namespace kov::dense
