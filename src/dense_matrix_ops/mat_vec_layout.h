// What the matrix-vector product and the outer product share: the vector
// operands brought into A's axis order and onto A's process grid, the
// instance loop over A's two matrix axes, the block sizes of the M x N
// matrix a kernel hands to the PBLAS, the kernels' re-blocked copies, and
// the PBLAS call frame. Everything here works on descriptors the driver
// has translated and locked; what it declares it frees.
#pragma once

#include "vrenk_la.hpp"
#include "vrenk_locks.h"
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

// An operand, or an array declared for one call in its place and freed
// when the holder goes. A declared array is locked for the thread while it
// is held.
class Scratch {
 public:
  Scratch() = default;
  ~Scratch() { reset(); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  void hold(VRENK_descriptor_p d, bool made);
  void reset();
  VRENK_descriptor_p get() const { return d_; }
  bool made() const { return made_; }

 private:
  VRENK_descriptor_p d_ = nullptr;
  bool made_ = false;
  DescLock lock_;
};

// A vector operand v of rank r - 1 seen as an array of A's rank r whose
// axis lo has extent 1, whose axis hi is v's vector axis and whose other
// axes are v's other axes in their order, on A's grid and laid out along
// those instance axes as A is, so that the slicer takes it with A. It is a
// view of v's own storage when that already holds, otherwise a copy filled
// from the view (through a permutation where the vector axis moves), which
// send_back writes into v again.
class AlignedVector {
 public:
  AlignedVector() = default;
  ~AlignedVector();
  AlignedVector(const AlignedVector &) = delete;
  AlignedVector &operator=(const AlignedVector &) = delete;

  // block: the block size of a copy along the vector axis. Returns the
  // copy's code.
  int align(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi, int block);
  VRENK_descriptor_p get() const { return aligned_.get(); }
  // Writes a copy back into v's storage; nothing for a view.
  int send_back();

 private:
  VRENK_descriptor_p alias_ = nullptr;
  DescLock alias_lock_;
  Scratch aligned_;
  bool permuted_ = false;
  int perm_[VRENK_MAX_RANK] = {};
};

// Whether v's axes other than v_axis have, in order, the extents of A's
// axes other than lo and hi.
bool instance_extents_match(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi);

// The array slicer over A's matrix axes lo < hi for the lifetime of the
// object.
class InstanceLoop {
 public:
  InstanceLoop(VRENK_descriptor_p a, int lo, int hi);
  ~InstanceLoop();
  InstanceLoop(const InstanceLoop &) = delete;
  InstanceLoop &operator=(const InstanceLoop &) = delete;
  bool next();
};

// One array's slice for the current instance, made once per loop.
class Slice {
 public:
  explicit Slice(VRENK_descriptor_p array);
  ~Slice();
  Slice(const Slice &) = delete;
  Slice &operator=(const Slice &) = delete;
  VRENK_descriptor_p get() const { return slice_; }
  void load();   // the current instance into the slice
  void store();  // the slice into the current instance

 private:
  VRENK_descriptor_p array_, slice_ = nullptr;
};

// A 1 x n slice with block size `block` along its vector axis: the slice
// itself when it has that block and force is 0, else a copy of it.
// Returns the copy's code.
int reblock_vector(VRENK_descriptor_p v, int block, bool force, Scratch &out);

// The M x N matrix of a slice a (its transpose when transposed) with block
// sizes b: the slice itself when it has them and neither flag is set, else
// a copy, transposed back into M x N when transposed. Returns the copy's
// code.
int reblock_matrix(VRENK_descriptor_p a, ProductBlocks b, bool transposed, bool force, Scratch &out);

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
