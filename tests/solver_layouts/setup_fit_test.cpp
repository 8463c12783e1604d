// Setups handed arrays they were not made for: an LU, banded or
// tridiagonal setup used on an array of another shape, type or rank, a
// band solve with other bands than the factor's, a tridiagonal factor
// without an id pointer. Every such call answers its code on every process,
// at safety levels 0 and 2, and leaves its operands as they were; the setup
// still serves its own array afterwards.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cholesky_support.h"

namespace {

using densetest::fill;
using movers::desc;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class SetupFit : public Session {};

int world() { return kovtest::world_size(); }

// Every process's local bytes of some arrays, to show a refused call
// wrote nothing.
class Snapshot {
 public:
  explicit Snapshot(std::vector<KOV_array_t> arrays) : arrays_(std::move(arrays)) { bytes_ = take(); }
  // Differences summed over every process.
  long changed() const {
    const auto now = take();
    long local = now == bytes_ ? 0 : 1;
    return movers::all_mismatches(local);
  }

 private:
  std::vector<std::vector<unsigned char>> take() const {
    std::vector<std::vector<unsigned char>> out;
    for (KOV_array_t a : arrays_) {
      VRENK_descriptor_p d = desc(a);
      std::vector<unsigned char> v;
      movers::for_each_local(d, [&](const long *, unsigned char *p) { v.insert(v.end(), p, p + d->size); });
      out.push_back(std::move(v));
    }
    return out;
  }
  std::vector<KOV_array_t> arrays_;
  std::vector<std::vector<unsigned char>> bytes_;
};

// The smallest and largest code over every process.
std::pair<int, int> span(int code) {
  int lo = code, hi = code;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return {lo, hi};
}

// A diagonally dominant matrix (or band, or diagonal) value at global
// coordinates g of a rank-r array.
template <class T>
std::function<T(const long *)> dominant(int rank) {
  return [rank](const long *g) {
    long s = 0;
    for (int k = 0; k < rank; ++k) s += g[k];
    const bool diag = rank < 2 || g[0] == g[1];
    return densetest::value<T>(diag ? 10.0 + static_cast<double>(s % 3) : 1.0 / (1.0 + static_cast<double>(s)), 0.25);
  };
}

template <class T>
KOV_array_t filled(KOV_pgrid_t g, std::vector<int> ext, std::vector<int> blocks = {}) {
  KOV_array_t a = make_array(g, ext, densetest::type_code<T>(), blocks);
  fill<T>(a, dominant<T>(static_cast<int>(ext.size())));
  return a;
}

// A diagonal (main: dominant) of a tridiagonal stack, on the default grid.
template <class T>
KOV_array_t diagonal(std::vector<int> ext, bool main) {
  KOV_array_t a = make_array(nullptr, ext, densetest::type_code<T>(), {});
  fill<T>(a, [main](const long *g) { return densetest::value<T>(main ? 10.0 + static_cast<double>(g[0] % 3) : 0.5, 0.25); });
  return a;
}

// One misuse: make the setup (made() answers the id), call the refused
// entry on the operands (answers the code), expect that code everywhere.
struct Case {
  std::string name;
  int expected;
  // Makes the arrays and the setup; returns the operands the refused call
  // must leave alone.
  std::function<std::vector<KOV_array_t>(KOV_pgrid_t, int *)> make;
  std::function<int(const std::vector<KOV_array_t> &, int)> refused;
  // The call the setup was made for, which must still succeed.
  std::function<int(const std::vector<KOV_array_t> &, int)> proper;
  std::function<int(int *)> release;
};

std::vector<int> two_axes() { return densetest::two_axis_shape(); }

// LU: the setup is made on arrays[0] (6 x 6 double); arrays[1] is its
// right-hand side; the rest are the refused call's operands.
Case lu_case(std::string name, int expected, bool invert,
             std::function<std::vector<KOV_array_t>(KOV_pgrid_t)> others) {
  Case c;
  c.name = "LU " + name;
  c.expected = expected;
  c.make = [others](KOV_pgrid_t g, int *id) {
    std::vector<KOV_array_t> v{filled<double>(g, {6, 6}, {2, 2}), filled<double>(g, {6, 1}, {2, 2})};
    EXPECT_EQ(KOV_lu_factor(v[0], 0, 1, id), 0);
    for (KOV_array_t x : others(g)) v.push_back(x);
    return v;
  };
  c.refused = [invert](const std::vector<KOV_array_t> &v, int id) {
    return invert ? KOV_lu_invert(v[2], &id) : KOV_lu_solve(v[3], v[2], &id);
  };
  c.proper = [](const std::vector<KOV_array_t> &v, int id) { return KOV_lu_solve(v[1], v[0], &id); };
  c.release = [](int *id) { return KOV_lu_deallocate(id); };
  return c;
}

// Band: kl = 1, ku = 1 (5 band rows), n = 12, spread over a 1 x P grid;
// arrays[1] is its right-hand side.
Case band_case(std::string name, int expected, int kl, int ku,
               std::function<std::vector<KOV_array_t>(KOV_pgrid_t)> others) {
  Case c;
  c.name = "band " + name;
  c.expected = expected;
  c.make = [others](KOV_pgrid_t g, int *id) {
    std::vector<KOV_array_t> v{filled<double>(g, {5, 12}), filled<double>(g, {12, 1})};
    EXPECT_EQ(KOV_gen_band_factor(v[0], 1, 1, id, 0, 1), 0);
    for (KOV_array_t x : others(g)) v.push_back(x);
    return v;
  };
  c.refused = [kl, ku](const std::vector<KOV_array_t> &v, int id) {
    return KOV_gen_band_solve(v[2], kl, ku, id, 0, 1, v[3], 0, 1);
  };
  c.proper = [](const std::vector<KOV_array_t> &v, int id) {
    return KOV_gen_band_solve(v[0], 1, 1, id, 0, 1, v[1], 0, 1);
  };
  c.release = [](int *id) { return KOV_gen_band_free_factors(id); };
  return c;
}

// Tridiagonal: D, DU, DL of length 12 spread over the processes (or a
// stack of 3 when stack is set); arrays[3] is their right-hand side.
Case trid_case(std::string name, int expected, bool stack,
               std::function<std::vector<KOV_array_t>(KOV_pgrid_t)> others) {
  Case c;
  c.name = "trid " + name;
  c.expected = expected;
  c.make = [others, stack](KOV_pgrid_t g, int *id) {
    const std::vector<int> e = stack ? std::vector<int>{12, 3} : std::vector<int>{12};
    const std::vector<int> be = stack ? std::vector<int>{12, 1, 3} : std::vector<int>{12, 1};
    std::vector<KOV_array_t> v{diagonal<double>(e, true), diagonal<double>(e, false), diagonal<double>(e, false),
                               filled<double>(nullptr, be)};
    (void)g;
    EXPECT_EQ(KOV_gen_trid_factor(v[0], v[1], v[2], id, 0), 0);
    for (KOV_array_t x : others(g)) v.push_back(x);
    return v;
  };
  c.refused = [](const std::vector<KOV_array_t> &v, int id) {
    return KOV_gen_trid_solve(v[4], v[5], v[6], id, v[7], 0, 0, 1);
  };
  c.proper = [](const std::vector<KOV_array_t> &v, int id) {
    return KOV_gen_trid_solve(v[0], v[1], v[2], id, v[3], 0, 0, 1);
  };
  c.release = [](int *id) { return KOV_gen_trid_free_factors(id); };
  return c;
}

// Three diagonals and a right-hand side of type T: diagonals of extents e,
// the right-hand side of extents be.
template <class T>
std::vector<KOV_array_t> diagonals(std::vector<int> e, std::vector<int> be) {
  return {diagonal<T>(e, true), diagonal<T>(e, false), diagonal<T>(e, false), filled<T>(nullptr, be)};
}

std::vector<Case> cases() {
  return {
      lu_case("solve, A of other extents", KOV_ERR_MATCH_EXTENTS, false,
              [](KOV_pgrid_t g) {
                return std::vector<KOV_array_t>{filled<double>(g, {5, 5}, {2, 2}), filled<double>(g, {5, 1}, {2, 2})};
              }),
      lu_case("solve, A and B of another type", KOV_ERR_MATCH_DTYPE, false,
              [](KOV_pgrid_t g) {
                return std::vector<KOV_array_t>{filled<float>(g, {6, 6}, {2, 2}), filled<float>(g, {6, 1}, {2, 2})};
              }),
      lu_case("solve, A of another rank", KOV_ERR_MATCH_RANK, false,
              [](KOV_pgrid_t) {
                return std::vector<KOV_array_t>{filled<double>(nullptr, {6, 6, 2}),
                                                filled<double>(nullptr, {6, 1, 2})};
              }),
      lu_case("solve, A of other blocks", KOV_ERR_ARG_SETUP, false,
              [](KOV_pgrid_t g) {
                return std::vector<KOV_array_t>{filled<double>(g, {6, 6}, {3, 3}), filled<double>(g, {6, 1}, {3, 3})};
              }),
      lu_case("invert, A of other extents", KOV_ERR_MATCH_EXTENTS, true,
              [](KOV_pgrid_t g) { return std::vector<KOV_array_t>{filled<double>(g, {9, 9}, {2, 2})}; }),
      lu_case("invert, A of another type", KOV_ERR_MATCH_DTYPE, true,
              [](KOV_pgrid_t g) {
                return std::vector<KOV_array_t>{filled<std::complex<double>>(g, {6, 6}, {2, 2})};
              }),
      lu_case("invert, A of another rank", KOV_ERR_MATCH_RANK, true,
              [](KOV_pgrid_t) { return std::vector<KOV_array_t>{filled<double>(nullptr, {6, 6, 3})}; }),
      band_case("A of other order", KOV_ERR_MATCH_EXTENTS, 1, 1,
                [](KOV_pgrid_t g) {
                  return std::vector<KOV_array_t>{filled<double>(g, {5, 10}), filled<double>(g, {10, 1})};
                }),
      band_case("other kl and ku, same band rows", KOV_ERR_ARG_SETUP, 2, 0,
                [](KOV_pgrid_t g) {
                  return std::vector<KOV_array_t>{filled<double>(g, {5, 12}), filled<double>(g, {12, 1})};
                }),
      band_case("A and B of another type", KOV_ERR_MATCH_DTYPE, 1, 1,
                [](KOV_pgrid_t g) {
                  return std::vector<KOV_array_t>{filled<float>(g, {5, 12}), filled<float>(g, {12, 1})};
                }),
      band_case("A and B of another rank", KOV_ERR_MATCH_RANK, 1, 1,
                [](KOV_pgrid_t) {
                  return std::vector<KOV_array_t>{filled<double>(nullptr, {5, 12, 2}),
                                                  filled<double>(nullptr, {12, 1, 2})};
                }),
      trid_case("diagonals of other length", KOV_ERR_MATCH_EXTENTS, false,
                [](KOV_pgrid_t) { return diagonals<double>({10}, {10, 1}); }),
      trid_case("diagonals of another type", KOV_ERR_MATCH_DTYPE, false,
                [](KOV_pgrid_t) { return diagonals<float>({12}, {12, 1}); }),
      trid_case("diagonals of another rank", KOV_ERR_MATCH_RANK, false,
                [](KOV_pgrid_t) { return diagonals<double>({12, 2}, {12, 1, 2}); }),
      trid_case("stack of other instances", KOV_ERR_MATCH_EXTENTS, true,
                [](KOV_pgrid_t) { return diagonals<double>({12, 5}, {12, 1, 5}); }),
  };
}

TEST_F(SetupFit, SetupsRefuseArraysTheyWereNotMadeFor) {
  KOV_pgrid_t g2 = make_grid(two_axes());
  for (int level : {0, 2}) {
    ASSERT_EQ(KOV_set_safety(level), 0);
    for (const Case &c : cases()) {
      SCOPED_TRACE(c.name + ", safety level " + std::to_string(level));
      // The band cases need a 1 x P grid for their distributed path.
      KOV_pgrid_t flat = make_grid({1, world()});
      KOV_pgrid_t g = c.name.rfind("band", 0) == 0 ? flat : g2;
      int id = 0;
      std::vector<KOV_array_t> v = c.make(g, &id);
      ASSERT_GT(id, 0);
      const int own = c.name.rfind("trid", 0) == 0 ? 4 : 2;
      {
        Snapshot before(std::vector<KOV_array_t>(v.begin() + own, v.end()));
        const auto [lo, hi] = span(c.refused(v, id));
        EXPECT_EQ(lo, c.expected);
        EXPECT_EQ(hi, c.expected);
        EXPECT_EQ(before.changed(), 0);
      }
      EXPECT_EQ(span(c.proper(v, id)), std::make_pair(0, 0));
      EXPECT_EQ(c.release(&id), 0);
      for (KOV_array_t &a : v) KOV_free(&a);
      KOV_free_process_grid(&flat);
    }
  }
  KOV_set_safety(0);
  KOV_free_process_grid(&g2);
}

TEST_F(SetupFit, TridiagonalFactorWithoutIdPointer) {
  for (int level : {0, 2}) {
    ASSERT_EQ(KOV_set_safety(level), 0);
    for (std::vector<int> e : {std::vector<int>{12}, std::vector<int>{12, 3}}) {
      SCOPED_TRACE("rank " + std::to_string(e.size()) + ", safety level " + std::to_string(level));
      std::vector<KOV_array_t> v{diagonal<double>(e, true), diagonal<double>(e, false), diagonal<double>(e, false)};
      Snapshot before(v);
      const auto [lo, hi] = span(KOV_gen_trid_factor(v[0], v[1], v[2], nullptr, 0));
      EXPECT_EQ(lo, KOV_ERR_ARG_NULL);
      EXPECT_EQ(hi, KOV_ERR_ARG_NULL);
      EXPECT_EQ(before.changed(), 0);
      for (KOV_array_t &a : v) KOV_free(&a);
    }
  }
  KOV_set_safety(0);
}

// Setups nobody frees go at shut-down with what they own (the sanitizer
// build reports anything left behind), and a new run knows none of them.
TEST_F(SetupFit, SetupsLeftAtShutDownGo) {
  int ids[4] = {0, 0, 0, 0};
  {
    KOV_pgrid_t flat = make_grid({1, world()});
    std::vector<KOV_array_t> v{filled<double>(nullptr, {6, 6}), filled<double>(flat, {5, 12}, {5, 1}),
                               diagonal<double>({12, 3}, true), diagonal<double>({12, 3}, false),
                               diagonal<double>({12, 3}, false), filled<double>(nullptr, {7, 5})};
    EXPECT_EQ(KOV_lu_factor(v[0], 0, 1, &ids[0]), 0);
    // A band matrix in blocks other than the factor's: the setup keeps a copy.
    EXPECT_EQ(KOV_gen_band_factor(v[1], 1, 1, &ids[1], 0, 1), 0);
    EXPECT_EQ(KOV_gen_trid_factor(v[2], v[3], v[4], &ids[2], 0), 0);
    EXPECT_EQ(KOV_qr_factor(v[5], 0, 1, &ids[3]), 0);
    for (KOV_array_t &a : v) KOV_free(&a);
    KOV_free_process_grid(&flat);
  }
  ASSERT_EQ(KOV_exit(), 0);
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(KOV_lu_deallocate(&ids[0]), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_gen_band_free_factors(&ids[1]), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_gen_trid_free_factors(&ids[2]), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_qr_free(&ids[3]), KOV_ERR_ARG_SETUP);
}

}  // namespace
