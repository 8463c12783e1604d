// What the sparse-file reader, writer and printer share: the format word,
// the names' buffer, the element types they take, and whole records owned
// by a scope.
#pragma once

#include <mpi.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "sparse_desc.h"
#include "sparse_memory.h"
#include "sparse_records.h"
#include "vrenk_global.h"

namespace kov::sparse::files {

// Bytes of a file name, its terminator included.
constexpr size_t kNameBytes = 4096;

// Whether the format's first word (up to a blank, newline or NUL within
// its length) begins with "ascii" in any letter case: five characters
// are compared, so longer words that begin so pass too.
inline bool ascii_format(const char *format, size_t length) {
  if (!format) return false;
  size_t n = 0;
  while (n < 5 && n < length && format[n] != ' ' && format[n] != '\n' && format[n] != '\0') ++n;
  return n == 5 && strncasecmp(format, "ascii", 5) == 0;
}

// The four floating element types, the ones sparse files hold.
inline bool floating(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8 || type == KOV_TYPE_CMPX8 ||
         type == KOV_TYPE_CMPX16;
}
inline bool complex_type(int type) { return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16; }
inline int element_size(int type) {
  switch (type) {
    case KOV_TYPE_REAL4: return 4;
    case KOV_TYPE_REAL8:
    case KOV_TYPE_CMPX8: return 8;
    case KOV_TYPE_CMPX16: return 16;
    default: return 0;
  }
}

// An index record from new_index_record, freed with its scope.
struct IndexDeleter {
  void operator()(Sparse_index_t *r) const { free_index_record(r); }
};
using IndexRecord = std::unique_ptr<Sparse_index_t, IndexDeleter>;
inline IndexRecord index_record(int m, int n, int nnz, int64_t n1, int size) {
  return IndexRecord(new_index_record(m, n, nnz, n1, size));
}

// A whole VBR record whose arrays the scope owns.
struct WholeVbr {
  sparse_vbr_record r{};
  Scratch<int32_t> rpntr, cpntr, bpntr, bindx, indx;
  Scratch<unsigned char> val;
  WholeVbr(int mb, int nb, int nnzb, int nnz, int size)
      : rpntr(scratch<int32_t>(int64_t{mb} + 1)),
        cpntr(scratch<int32_t>(int64_t{nb} + 1)),
        bpntr(scratch<int32_t>(int64_t{mb} + 1)),
        bindx(scratch<int32_t>(nnzb)),
        indx(scratch<int32_t>(int64_t{nnzb} + 1)),
        val(scratch_bytes(nnz, size)) {
    r = sparse_vbr_record{mb,          nb,          nnzb,        nnz,        rpntr.get(),
                          cpntr.get(), bpntr.get(), bindx.get(), indx.get(), val.get()};
  }
};

// The I/O process of the calling thread and its world communicator.
struct Io {
  int root = 0, me = 0, P = 1;
  MPI_Comm comm = MPI_COMM_NULL;
  Io() {
    VRENK_get_spokesnode(&root);
    VRENK_i_MPI_get_comm_world(&comm);
    MPI_Comm_rank(comm, &me);
    MPI_Comm_size(comm, &P);
  }
  bool is_root() const { return me == root; }
  int share(int code) const {
    MPI_Bcast(&code, 1, MPI_INT, root, comm);
    return code;
  }
};

// The I/O process's rank in comm (MPI_UNDEFINED when it is no member).
inline int root_in(MPI_Comm comm, const Io &io) {
  MPI_Group world, group;
  MPI_Comm_group(io.comm, &world);
  MPI_Comm_group(comm, &group);
  int at = MPI_UNDEFINED;
  MPI_Group_translate_ranks(world, 1, &io.root, group, &at);
  MPI_Group_free(&world);
  MPI_Group_free(&group);
  return at;
}

}  // namespace kov::sparse::files
