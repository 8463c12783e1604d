// Fixtures of the sparse file and random matrix tests: a scratch folder
// every process sees, small files written by process 0, and the whole
// entry list of a matrix of any form, gathered onto every process.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "sparse_desc.h"
#include "vrenk_sparse.h"

// The twins, called from C++ with their hidden lengths.
extern "C" {
void kov_read_sparse_(KOV_array_t *A, int *stype, int *m, int *n, int *nnz, int *type,
                      const char *file, const char *format, int *ierr, size_t lfile,
                      size_t lformat);
void kov_write_sparse_(KOV_array_t *A, int *stype, const char *file, const char *format,
                       int *ierr, size_t lfile, size_t lformat);
void kov_print_sparse_(KOV_array_t *A, int *ierr);
}

namespace spf {

inline int rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}
inline int procs() {
  int p = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &p);
  return p;
}

// A folder made by process 0, its name shared, removed with its contents
// at the end of the scope.
struct Folder {
  std::string path;
  Folder() {
    char name[64] = "/tmp/kov_spfile_XXXXXX";
    if (rank() == 0 && !mkdtemp(name)) name[0] = '\0';
    MPI_Bcast(name, sizeof name, MPI_CHAR, 0, MPI_COMM_WORLD);
    path = name;
  }
  ~Folder() {
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank() == 0 && !path.empty()) {
      const std::string cmd = "rm -rf '" + path + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
  }
  std::string operator/(const std::string &file) const { return path + "/" + file; }
};

// Process 0 writes text to the file; every process returns once it is there.
inline void put(const std::string &file, const std::string &text) {
  if (rank() == 0) {
    std::FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  MPI_Barrier(MPI_COMM_WORLD);
}

// The file's text, on every process.
inline std::string get(const std::string &file) {
  std::string text;
  long n = -1;
  if (rank() == 0) {
    if (std::FILE *f = std::fopen(file.c_str(), "r")) {
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
      std::fclose(f);
      n = static_cast<long>(text.size());
    }
  }
  MPI_Bcast(&n, 1, MPI_LONG, 0, MPI_COMM_WORLD);
  if (n < 0) return "<missing>";
  text.resize(n);
  MPI_Bcast(text.data(), static_cast<int>(n), MPI_CHAR, 0, MPI_COMM_WORLD);
  return text;
}

// One stored value: row, column and the value's bytes (16, zero-padded).
struct Entry {
  int i, j;
  unsigned char v[16];
  bool operator==(const Entry &o) const {
    return i == o.i && j == o.j && std::memcmp(v, o.v, 16) == 0;
  }
};

inline int element_size(int type) {
  return type == KOV_TYPE_REAL4 ? 4 : type == KOV_TYPE_CMPX16 ? 16 : 8;
}

// The entries of a matrix of any form in the order of its COO image (a
// COO matrix: its own order; another form: converted to COO), on every
// process.
inline std::vector<Entry> entries(KOV_array_t A) {
  Sparse_desc_p s = static_cast<Sparse_desc_p>(A);
  KOV_array_t C = A;
  if (s->stype != KOV_SPARSE_COO) {
    EXPECT_EQ(KOV_convert_sparse(A, &C, KOV_SPARSE_COO, 0, 0, nullptr, nullptr), 0);
  }
  Sparse_desc_p c = static_cast<Sparse_desc_p>(C);
  const int nnz = c->nnz, size = element_size(c->dtype);
  std::vector<int32_t> r(nnz), k(nnz);
  std::vector<unsigned char> v(static_cast<size_t>(nnz) * size);
  sparse_index_record whole{0, 0, 0, r.data(), k.data(), v.data()};
  EXPECT_EQ(KOV_i_gather_matrix_coo(1, 0, c, &whole), 0);
  std::vector<Entry> out(nnz);
  for (int e = 0; e < nnz; ++e) {
    out[e].i = r[e];
    out[e].j = k[e];
    std::memset(out[e].v, 0, 16);
    std::memcpy(out[e].v, v.data() + static_cast<size_t>(e) * size, size);
  }
  if (C != A) KOV_free_sparse(&C);
  return out;
}

template <class T>
Entry entry(int i, int j, T value) {
  Entry e{i, j, {}};
  std::memcpy(e.v, &value, sizeof value);
  return e;
}

// Whether every process found ok.
inline bool everywhere(bool ok) {
  int all = ok ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all == 1;
}

// Open file descriptors of this process.
inline int open_files() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

}  // namespace spf
