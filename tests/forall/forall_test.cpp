// Forall: index functions against a serial model of the layout (order,
// addresses, indices, subsections), element and subgrid functions over the
// local storage, the unchecked form's user argument, and the refusals.
#include <cstring>
#include <map>
#include <vector>

#include "forall_support.h"
#include "vrenk_desc.h"
#include "vrenk_forall.h"

namespace {

using namespace foralltest;
using movers::make_array;
using movers::make_grid;

// Records what each callback of a forall receives and compares the list with one worked out
// separately from the array's layout. A test takes its arrays from a case table, points the global
// recorder at a fresh local one, runs the forall and checks the recorded calls. The C entry's
// callbacks find their recorder only through that global, so it has to be set before each such
// call; the VRENK entry carries its recorder as an argument. Arrays are freed before the grid they
// were made on.
class Forall : public movers::Session {};

// One recording. Addresses are kept as byte offsets from `base`, so expected lists need no real
// pointers, and `rank` says how many index entries to copy. The calls stay in arrival order, which
// makes a plain vector comparison check the order as well.
struct Seen {
  unsigned char *base;
  int rank;
  std::vector<std::pair<long, std::vector<int>>> calls;
};
// Points at a local of the running test. It must be set again before every forall through the C
// entry, or the callbacks would append to a recorder that has gone out of scope.
Seen *seen = nullptr;  // the C entry passes no user argument

// The callback is given no length for `index`, so the recorder's `rank` must match the array's.
// The indices are copied out, which keeps the record independent of later changes to the walk's
// index buffer.
void index_fn(void *p, int *index, void *) {
  seen->calls.push_back({static_cast<unsigned char *>(p) - seen->base, std::vector<int>(index, index + seen->rank)});
}
void index_fn_arg(void *p, int *index, void *arg) {
  auto *s = static_cast<Seen *>(arg);
  s->calls.push_back({static_cast<unsigned char *>(p) - s->base, std::vector<int>(index, index + s->rank)});
}
void element_fn(void *p, void *) { seen->calls.push_back({static_cast<unsigned char *>(p) - seen->base, {}}); }
// The element count takes the place of the index vector, so the same recorder serves all three
// kinds of callback.
void subgrid_fn(void *p, int n, void *) {
  seen->calls.push_back({static_cast<unsigned char *>(p) - seen->base, {n}});
}

// The callbacks differ in signature but pass through one parameter type. The cast removes the
// compiler's check, so the function type given to the forall must fit: 1 for element_fn, 2 for
// subgrid_fn, 3 for the index functions.
KOV_forall_fn as_fn(auto f) { return reinterpret_cast<KOV_forall_fn>(f); }

// A start of -1 stands for the last grid coordinate of that axis, and an empty `sub` means that no
// subsection is passed. Subsection bounds are inclusive.
struct Case {
  const char *name;
  std::vector<int> ext, blocks, starts, local;
  bool row;
  int type;
  std::vector<KOV_index_range_t> sub;
};

// The calls an index function must see: the subsection's elements held
// here, axis 0 fastest, each at its local address.
std::vector<std::pair<long, std::vector<int>>> model(VRENK_descriptor_p d, const Case &c) {
  // Holds only the elements of this process, so a failed lookup below means that another process
  // owns the element.
  std::map<std::vector<int>, long> where;
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    std::vector<int> gi(g, g + d->rank);
    where[gi] = p - static_cast<unsigned char *>(d->local_data_address);
  });
  // Bounds are inclusive: 1 to 6 by 2 gives (6 - 1) / 2 + 1 = 3 indices (1, 3, 5), and 0 to 4 by 3
  // gives 2 (0 and 3).
  std::vector<int> counts;
  for (size_t k = 0; k < c.ext.size(); ++k)
    counts.push_back(c.sub.empty() ? c.ext[k] : (c.sub[k].upper - c.sub[k].lower) / c.sub[k].stride + 1);
  std::vector<std::pair<long, std::vector<int>>> out;
  // The order of the calls does not depend on the array's majorness, which shows only in the
  // offsets taken from the map.
  every_index(counts, [&](const std::vector<int> &k) {
    std::vector<int> g(k.size());
    for (size_t i = 0; i < k.size(); ++i) g[i] = c.sub.empty() ? k[i] : c.sub[i].lower + k[i] * c.sub[i].stride;
    auto it = where.find(g);
    if (it != where.end()) out.push_back({it->second, g});
  });
  return out;
}

// The strides that equal the extents leave one index per axis: 0 to 6 by 7 and 1 to 4 by 5 select
// the single element (0, 1).
const Case kCases[] = {
    {"2x3 blocks 1", {2, 3}, {1, 1}, {}, {}, false, KOV_TYPE_REAL8, {}},
    {"2x3 row-major", {2, 3}, {1, 1}, {}, {}, true, KOV_TYPE_INT4, {}},
    {"7x5 block start 1, subsection", {7, 5}, {2, 2}, {1, 1}, {}, false, KOV_TYPE_CMPX16, {{1, 6, 2}, {0, 4, 3}}},
    {"7x5 row-major, blocks 3x2", {7, 5}, {3, 2}, {0, 1}, {}, true, KOV_TYPE_REAL8, {}},
    {"7x5 stride equal to extent", {7, 5}, {2, 1}, {}, {}, false, KOV_TYPE_REAL4, {{0, 6, 7}, {1, 4, 5}}},
    {"whole on another process", {4, 3}, {}, {-1, 0}, {1, 1}, false, KOV_TYPE_REAL8, {}},
    {"whole on another process, subsection", {4, 3}, {}, {-1, 0}, {1, 1}, false, KOV_TYPE_INT8, {{1, 3, 2}, {0, 2, 1}}},
};

// Fits the table's block starts to the grid in use, so that the same cases run on different
// process counts.
void declare(const Case &c, KOV_pgrid_t g, const std::vector<int> &shape, KOV_array_t *a) {
  std::vector<int> starts = c.starts;
  if (!starts.empty()) {
    for (size_t k = 0; k < starts.size(); ++k) {
      // On a 3x1 grid the starts {-1, 0} become {2, 0}.
      if (starts[k] < 0) starts[k] = shape[k] - 1;
      // A start beyond the grid falls back to 0: on a 2x1 grid {1, 1} becomes {1, 0}.
      if (starts[k] >= shape[k]) starts[k] = 0;
    }
  }
  *a = make_array(g, c.ext, c.type, c.blocks, starts, c.local);
  if (c.row) desc(*a)->major = VRENK_MAJOR_ROW;  // the same storage read row by row
}

TEST_F(Forall, IndexFunctionsFollowTheLayout) {
  const std::vector<int> shape = grid2(kovtest::world_size());
  KOV_pgrid_t g = make_grid(shape);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    KOV_array_t a;
    declare(c, g, shape, &a);
    VRENK_descriptor_p d = desc(a);
    // Computed once and compared with four recordings, so a forall that altered the descriptor or
    // the storage address would be noticed.
    const auto want = model(d, c);
    KOV_index_range_t *sub = c.sub.empty() ? nullptr : const_cast<KOV_index_range_t *>(c.sub.data());
    // The second pass repeats both calls on the same array, to show that the first left nothing
    // behind that changes the result.
    for (int pass = 0; pass < 2; ++pass) {
      Seen s{static_cast<unsigned char *>(d->local_data_address), d->rank, {}};
      seen = &s;
      ASSERT_EQ(KOV_forall(a, as_fn(index_fn), 3, sub), 0);
      EXPECT_EQ(s.calls, want);
      // The unchecked form hands its user argument to every call.
      Seen t{s.base, d->rank, {}};
      ASSERT_EQ(VRENK_forall(d, as_fn(index_fn_arg), 3, sub, &t), 0);
      EXPECT_EQ(t.calls, want);
    }
    EXPECT_EQ(KOV_free(&a), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST_F(Forall, TwoByThreeOnOneProcess) {
  // The whole 2 x 3 array on one process: the order of the calls, and the
  // addresses of a column-major and of a row-major array.
  std::vector<int> ext = {2, 3};
  std::vector<double> data(6);
  for (int row : {0, 1}) {
    KOV_array_t a = nullptr;
    // The offsets are taken from `data`, so the calls must point into that vector, and it has to
    // outlive the attached descriptor.
    ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, 2, ext.data(), KOV_TYPE_REAL8, 0, data.data(), row), 0);
    Seen s{reinterpret_cast<unsigned char *>(data.data()), 2, {}};
    seen = &s;
    ASSERT_EQ(KOV_forall(a, as_fn(index_fn), 3, nullptr), 0);
    if (kovtest::world_rank() == 0) {
      const long e = sizeof(double);
      // Both lists visit the indices in the same order. Element (1, 0) lies 3 * 8 = 24 bytes in
      // when row-major (3i + j) and 8 bytes in when column-major (i + 2j).
      const std::vector<std::pair<long, std::vector<int>>> want =
          row ? std::vector<std::pair<long, std::vector<int>>>{{0, {0, 0}}, {3 * e, {1, 0}}, {1 * e, {0, 1}},
                                                               {4 * e, {1, 1}}, {2 * e, {0, 2}}, {5 * e, {1, 2}}}
              : std::vector<std::pair<long, std::vector<int>>>{{0, {0, 0}}, {1 * e, {1, 0}}, {2 * e, {0, 1}},
                                                               {3 * e, {1, 1}}, {4 * e, {0, 2}}, {5 * e, {1, 2}}};
      EXPECT_EQ(s.calls, want);
    } else {
      // Every process attaches and calls the forall, but process 0 alone holds elements.
      EXPECT_TRUE(s.calls.empty());
    }
    EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
  }
}

TEST_F(Forall, ElementAndSubgridFunctions) {
  const std::vector<int> shape = grid2(kovtest::world_size());
  KOV_pgrid_t g = make_grid(shape);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    KOV_array_t a;
    declare(c, g, shape, &a);
    VRENK_descriptor_p d = desc(a);
    // The number of elements stored here, which is 0 when the process holds no part of the array.
    long n = 1;
    for (int k = 0; k < d->rank; ++k) n *= d->subgrid_sizes[k];
    Seen s{static_cast<unsigned char *>(d->local_data_address), 0, {}};
    seen = &s;
    // A subsection with fn_type 1 or 2 is not looked at, even a bad one.
    std::vector<KOV_index_range_t> bad(d->rank, KOV_index_range_t{5, 1, 0});
    ASSERT_EQ(KOV_forall(a, as_fn(element_fn), 1, bad.data()), 0);
    ASSERT_EQ(static_cast<long>(s.calls.size()), n);
    // Element functions go through the storage from its start without gaps: with 8-byte elements,
    // call 3 is at byte 24.
    for (long i = 0; i < n; ++i) EXPECT_EQ(s.calls[i].first, i * d->size);
    // Clears the element calls, so that the size check below counts subgrid calls alone.
    s.calls.clear();
    ASSERT_EQ(KOV_forall(a, as_fn(subgrid_fn), 2, bad.data()), 0);
    ASSERT_EQ(s.calls.size(), 1u);  // also on a process that holds nothing
    EXPECT_EQ(s.calls[0].first, 0);
    EXPECT_EQ(s.calls[0].second, std::vector<int>{static_cast<int>(n)});
    EXPECT_EQ(KOV_free(&a), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST_F(Forall, Refusals) {
  KOV_pgrid_t g = make_grid(grid2(kovtest::world_size()));
  KOV_array_t a = make_array(g, {5, 4}, KOV_TYPE_REAL8, {2, 2});
  Seen s{nullptr, 2, {}};
  seen = &s;
  EXPECT_EQ(KOV_forall(a, nullptr, 3, nullptr), KOV_ERR_FORALL_INVFN);
  EXPECT_EQ(KOV_forall(a, nullptr, 1, nullptr), KOV_ERR_FORALL_INVFN);
  // The accepted function types are 1 to 3, and a valid function does not rescue a type outside
  // them.
  for (int t : {0, 4, -1}) EXPECT_EQ(KOV_forall(a, as_fn(index_fn), t, nullptr), KOV_ERR_FORALL_INVFN);
  // Upper bounds are inclusive, so with extents 5 and 4 the largest accepted ones are 4 and 3.
  struct Sub {
    KOV_index_range_t r[2];
    int code;
  } subs[] = {
      {{{3, 2, 1}, {0, 3, 1}}, KOV_ERR_INDX_INVALID},  // lower above upper
      {{{-1, 2, 1}, {0, 3, 1}}, KOV_ERR_INDX_INVALID},
      {{{0, 5, 1}, {0, 3, 1}}, KOV_ERR_INDX_INVALID},  // upper equal to the extent
      {{{0, 4, 0}, {0, 3, 1}}, KOV_ERR_INDX_INVALID},
      {{{0, 4, 6}, {0, 3, 1}}, KOV_ERR_INDX_INVALID},  // stride above the extent
      {{{0, 4, 1}, {0, 3, 5}}, KOV_ERR_INDX_INVALID},
      {{{0, 4, 5}, {0, 3, 4}}, 0},  // strides equal to the extents
  };
  for (auto &x : subs) EXPECT_EQ(KOV_forall(a, as_fn(index_fn), 3, x.r), x.code);
  // Only the accepted subsection reached elements: (0, 0) on its owner.
  long total = static_cast<long>(s.calls.size()), all = 0;
  // The recorder gathers calls from every forall above, so a refused one that still ran its
  // function on some process would push the sum past 1.
  MPI_Allreduce(&total, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(all, 1);
  // The form that skips the other checks still turns down an unknown function type.
  EXPECT_EQ(VRENK_forall(desc(a), as_fn(index_fn), 4, nullptr, nullptr), KOV_ERR_FORALL_INVFN);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace
