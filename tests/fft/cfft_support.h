// Shared pieces of the parallel complex FFT kernels' tests: the library
// started per test, process groups made of the first p ranks of the world,
// index-valued complex elements and exact comparison.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <cstring>

#include <kov/kov-c.h>
#include "test_support.h"

namespace cffttest {

class Library : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { EXPECT_EQ(KOV_exit(), 0); }
};

using kovtest::world_rank;
using kovtest::world_size;

// The first p ranks of the world as a communicator (null on the others).
class Group {
 public:
  explicit Group(int p) {
    MPI_Comm_split(MPI_COMM_WORLD, world_rank() < p ? 0 : MPI_UNDEFINED, world_rank(), &comm_);
    if (comm_ != MPI_COMM_NULL) {
      MPI_Comm_rank(comm_, &rank_);
      MPI_Comm_size(comm_, &size_);
    }
  }
  ~Group() {
    if (comm_ != MPI_COMM_NULL) MPI_Comm_free(&comm_);
  }
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;
  bool member() const { return comm_ != MPI_COMM_NULL; }
  MPI_Comm comm() const { return comm_; }
  MPI_Fint handle() const { return MPI_Comm_c2f(comm_); }
  int rank() const { return rank_; }
  int size() const { return size_; }

 private:
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0, size_ = 0;
};

// The element that global linear index n stands for: (n, -n - 0.5), exact
// in both precisions for the sizes used.
template <class C>
C indexed(int64_t n) {
  using R = decltype(C{}.real);
  return C{static_cast<R>(n), static_cast<R>(-n - 0.5)};
}

template <class C>
bool same(const C &x, const C &y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace cffttest
