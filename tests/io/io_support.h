// Shared pieces of the printing and array-file tests: a scratch folder
// named alike on every process, and whole files read on the I/O process.
#pragma once

#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace iotest {

// A folder made by process 0, its name shared by every process.
inline std::string scratch_dir() {
  char name[256] = "/tmp/kov_io_XXXXXX";
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0 && !mkdtemp(name)) name[0] = '\0';
  MPI_Bcast(name, sizeof name, MPI_CHAR, 0, MPI_COMM_WORLD);
  return name;
}

inline std::string slurp(const std::string &path) {
  std::string s;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

inline void spit(const std::string &path, const std::string &text) {
  if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

inline bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace iotest
