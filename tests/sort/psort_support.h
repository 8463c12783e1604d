// Helpers of the parallel sort tests: arrays in named layouts filled from a
// function of the global column-major index, the whole key vector known on
// every process (so that std::sort of it is the reference without any
// gather), and checks of every local element against the reference.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include "../movers/movers_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_types.h"

namespace psort {

using movers::desc;
using movers::for_each_local;
using kovtest::world_rank;
using kovtest::world_size;

template <class K>
constexpr KOV_data_type code_of() {
  return static_cast<KOV_data_type>(kov::Elem<K>::code);
}

// Starts the library before the first test.
class Env : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
};
inline const auto *env = testing::AddGlobalTestEnvironment(new Env);

// Layouts of the case table.
enum class Layout { block, cyclic, grid2x2, rank3, on_process };

inline const char *name_of(Layout l) {
  switch (l) {
    case Layout::block: return "block";
    case Layout::cyclic: return "cyclic";
    case Layout::grid2x2: return "grid2x2";
    case Layout::rank3: return "rank3";
    default: return "on_process";
  }
}

// An array of N elements (N a multiple of 8 for the rank-2 and rank-3
// shapes) in layout l.
inline KOV_array_t make_array(Layout l, long N, KOV_data_type type, std::vector<int> *extents_out = nullptr) {
  const int P = world_size();
  KOV_array_t a = nullptr;
  std::vector<int> e;
  KOV_pgrid_t grid = nullptr;
  switch (l) {
    case Layout::block: {
      e = {static_cast<int>(N)};
      EXPECT_EQ(KOV_declare(&a, 1, e.data(), type, nullptr, KOV_USE_MALLOC), 0);
      break;
    }
    case Layout::cyclic: {
      e = {static_cast<int>(N)};
      int blocks[1] = {7}, starts[1] = {P > 1 ? 1 : 0}, g[1] = {P};
      EXPECT_EQ(KOV_set_process_grid(&grid, 1, VRENK_MAJOR_COLUMN, g, 0, nullptr), 0);
      EXPECT_EQ(KOV_declare_detailed(&a, nullptr, 1, e.data(), type, blocks, starts, nullptr, grid, KOV_USE_MALLOC), 0);
      break;
    }
    case Layout::grid2x2: {
      e = {static_cast<int>(N / 8), 8};
      int g[2] = {P % 2 == 0 ? 2 : 1, P % 2 == 0 ? P / 2 : P};
      int blocks[2] = {5, 3};
      EXPECT_EQ(KOV_set_process_grid(&grid, 2, VRENK_MAJOR_COLUMN, g, 0, nullptr), 0);
      EXPECT_EQ(KOV_declare_detailed(&a, nullptr, 2, e.data(), type, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC), 0);
      break;
    }
    case Layout::rank3: {
      e = {2, static_cast<int>(N / 8), 4};
      EXPECT_EQ(KOV_declare(&a, 3, e.data(), type, nullptr, KOV_USE_MALLOC), 0);
      break;
    }
    case Layout::on_process: {
      // Held whole by process 2 (the last one on fewer processes).
      e = {static_cast<int>(N)};
      int one[1] = {1}, procs[1] = {P > 2 ? 2 : P - 1};
      EXPECT_EQ(KOV_set_process_grid(&grid, 1, VRENK_MAJOR_COLUMN, one, 1, procs), 0);
      EXPECT_EQ(KOV_declare_detailed(&a, nullptr, 1, e.data(), type, nullptr, nullptr, nullptr, grid, KOV_USE_MALLOC), 0);
      break;
    }
  }
  if (extents_out) *extents_out = e;
  return a;
}

inline long linear_of(VRENK_descriptor_p d, const long *g) { return movers::linear(g, d->extents, d->rank); }

// Sets every local element to key[linear index].
template <class K>
void fill(KOV_array_t a, const std::vector<K> &key) {
  VRENK_descriptor_p d = desc(a);
  for_each_local(d, [&](const long *g, unsigned char *p) { std::memcpy(p, &key[linear_of(d, g)], sizeof(K)); });
}

// Local elements that differ from want[linear index] (== comparison, so
// that -0.0 and +0.0 match), summed over the world.
template <class K>
long mismatches(KOV_array_t a, const std::vector<K> &want) {
  VRENK_descriptor_p d = desc(a);
  long bad = 0;
  for_each_local(d, [&](const long *g, unsigned char *p) {
    K x;
    std::memcpy(&x, p, sizeof(K));
    const K w = want[linear_of(d, g)];
    if (!(x == w) && !(x != x && w != w)) ++bad;
  });
  long all = 0;
  MPI_Allreduce(&bad, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return all;
}

// Local elements whose bits differ from want's, summed over the world.
template <class K>
long bit_changes(KOV_array_t a, const std::vector<K> &want) {
  VRENK_descriptor_p d = desc(a);
  long bad = 0;
  for_each_local(d, [&](const long *g, unsigned char *p) { bad += std::memcmp(p, &want[linear_of(d, g)], sizeof(K)) != 0; });
  long all = 0;
  MPI_Allreduce(&bad, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return all;
}

// Negative zeros among the local elements, summed over the world.
template <class K>
long negative_zeros(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  long n = 0;
  for_each_local(d, [&](const long *, unsigned char *p) {
    K x;
    std::memcpy(&x, p, sizeof(K));
    if constexpr (std::is_floating_point_v<K>) n += x == 0 && std::signbit(x);
  });
  long all = 0;
  MPI_Allreduce(&n, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return all;
}

// The grade array's entries by global coordinates, summed over the world
// (each entry is held by one process, every other adds 0).
inline std::vector<int32_t> gathered_ints(KOV_array_t g) {
  VRENK_descriptor_p d = desc(g);
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= d->extents[k];
  std::vector<int32_t> mine(n, 0), all(n, 0);
  for_each_local(d, [&](const long *c, unsigned char *p) { std::memcpy(&mine[linear_of(d, c)], p, 4); });
  MPI_Allreduce(mine.data(), all.data(), static_cast<int>(n), MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return all;
}

// Keys of the inputs of the case table, the same on every process.
enum class Input { random, duplicated, equal, sorted, reversed, special };

inline const char *name_of(Input i) {
  static const char *names[] = {"random", "duplicated", "equal", "sorted", "reversed", "special"};
  return names[static_cast<int>(i)];
}

template <class K>
std::vector<K> keys(Input in, long N, uint64_t seed = 7) {
  std::vector<K> k(N);
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  auto random_key = [&]() -> K {
    const uint64_t r = next();
    if constexpr (std::is_integral_v<K>)
      return static_cast<K>(r);
    else
      return static_cast<K>((static_cast<double>(r >> 11) / 9007199254740992.0 - 0.5) * 2e6);
  };
  for (long i = 0; i < N; ++i) {
    switch (in) {
      case Input::random: k[i] = random_key(); break;
      case Input::duplicated: k[i] = static_cast<K>(static_cast<long>(next() % 10) - 5); break;
      case Input::equal: k[i] = static_cast<K>(3); break;
      case Input::sorted: k[i] = static_cast<K>(i - N / 2); break;
      case Input::reversed: k[i] = static_cast<K>(N / 2 - i); break;
      case Input::special: {
        const K low = std::numeric_limits<K>::has_infinity ? -std::numeric_limits<K>::infinity()
                                                           : std::numeric_limits<K>::lowest();
        const K high = std::numeric_limits<K>::has_infinity ? std::numeric_limits<K>::infinity()
                                                            : std::numeric_limits<K>::max();
        const K zero = std::is_floating_point_v<K> ? static_cast<K>(-0.0) : K(0);
        const K pick[] = {low, high, zero, K(0), random_key()};
        k[i] = pick[next() % 5];
        break;
      }
    }
  }
  return k;
}

struct Freed {
  KOV_array_t *a;
  ~Freed() {
    if (*a) KOV_free(a);
  }
};

}  // namespace psort
