// An element of a given size in bytes as an MPI datatype.
#pragma once

#include <mpi.h>

namespace kov::sparse {

// An element of size bytes as an MPI datatype, for its scope: a basic
// type for 4 and 8 bytes (the collectives move those fastest), otherwise a
// contiguous type of its bytes.
class ElementType {
 public:
  explicit ElementType(int size)
      : type_(size == 4 ? MPI_INT32_T : size == 8 ? MPI_INT64_T : MPI_DATATYPE_NULL),
        derived_(type_ == MPI_DATATYPE_NULL) {
    if (!derived_) return;
    MPI_Type_contiguous(size, MPI_BYTE, &type_);
    MPI_Type_commit(&type_);
  }
  ~ElementType() {
    if (derived_) MPI_Type_free(&type_);
  }
  ElementType(const ElementType &) = delete;
  ElementType &operator=(const ElementType &) = delete;
  operator MPI_Datatype() const { return type_; }

 private:
  MPI_Datatype type_;
  bool derived_;
};

}  // namespace kov::sparse
