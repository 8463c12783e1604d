// The debugger's entries called the way a parallel debugger calls them: on
// every process, in the same order, with the same arguments. Values are
// index-valued and checked against the element's global index; owners
// against the processes that really hold each element.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "movers_support.h"
#include "vrenk_trell.h"

namespace {

using namespace movers;

struct Sec {
  std::vector<int> lb, ub, st;
  int count() const { return static_cast<int>(lb.size()); }
};

// Calls f(count, triples...) with the section's triples as separate
// arguments, the way a debugger passes them; a count outside 1 to 8 passes
// no triples at all.
template <class F>
auto spread(F f, const Sec &s) {
#define T(i) s.lb[i], s.ub[i], s.st[i]
  switch (s.count()) {
    case 1: return f(1, T(0));
    case 2: return f(2, T(0), T(1));
    case 3: return f(3, T(0), T(1), T(2));
    case 8: return f(8, T(0), T(1), T(2), T(3), T(4), T(5), T(6), T(7));
    case 9: return f(9, T(0), T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8));
    default: return f(s.count());
  }
#undef T
}

void *get_data(KOV_array_t a, const Sec &s) {
  return spread([&](int n, auto... t) { return TRELL_kov_get_data(a, n, t...); }, s);
}
short *get_layout(KOV_array_t a, const Sec &s) {
  return spread([&](int n, auto... t) { return TRELL_kov_get_layout(a, n, t...); }, s);
}
int do_assign(KOV_array_t a, const Sec &s) {
  return spread([&](int n, auto... t) { return TRELL_kov_do_assign(a, n, t...); }, s);
}

// The section's elements in order, first index fastest, written out here
// independently of the library.
std::vector<std::vector<long>> elements(const Sec &s) {
  std::vector<std::vector<long>> out;
  std::vector<long> x(s.count());
  for (int i = 0; i < s.count(); ++i) x[i] = s.lb[i];
  for (;;) {
    out.push_back(x);
    int k = 0;
    for (; k < s.count(); ++k) {
      x[k] += s.st[k];
      if (x[k] <= s.ub[k]) break;
      x[k] = s.lb[k];
    }
    if (k == s.count()) return out;
  }
}

bool everywhere(bool ok) {
  int all = ok;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all;
}

KOV_array_t declare(int type, std::vector<int> extents, std::vector<int> blocks = {}) {
  return make_array(nullptr, extents, type, blocks);
}

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

struct Case {
  const char *what;
  std::vector<int> extents, blocks;
  Sec sec;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"whole vector", {4}, {2}, {{0}, {3}, {1}}},
      {"vector stride 2", {4}, {2}, {{0}, {3}, {2}}},
      {"vector from 1 stride 2", {4}, {1}, {{1}, {3}, {2}}},
      {"single element", {7, 5}, {2, 3}, {{3, 2}, {3, 2}, {1, 1}}},
      {"strided matrix", {7, 5}, {2, 3}, {{1, 0}, {6, 4}, {2, 3}}},
      {"whole matrix", {7, 5}, {2, 3}, {{0, 0}, {6, 4}, {1, 1}}},
      {"one row", {7, 5}, {3, 2}, {{2, 0}, {2, 4}, {1, 1}}},
      {"cube", {5, 4, 3}, {2, 3, 2}, {{0, 1, 0}, {4, 3, 2}, {2, 1, 2}}},
      {"cube element", {5, 4, 3}, {2, 3, 2}, {{4, 3, 2}, {4, 3, 2}, {1, 1, 1}}},
      {"eight axes", {2, 2, 2, 2, 2, 2, 2, 3}, {},
       {{0, 1, 0, 1, 0, 1, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 2}, {1, 1, 1, 1, 1, 1, 1, 2}}},
      {"eight axes element", {2, 2, 2, 2, 2, 2, 2, 3}, {},
       {{1, 0, 1, 0, 1, 0, 1, 2}, {1, 0, 1, 0, 1, 0, 1, 2}, {1, 1, 1, 1, 1, 1, 1, 1}}},
  };
  return table;
}

using Debugger = Session;

TEST_F(Debugger, BoundsRecordOfDenseArraysAndOfOthers) {
  KOV_array_t a = declare(KOV_TYPE_REAL8, {3, 4});
  TRELL_kov_bounds_t *b = TRELL_kov_get_adims(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->valid, 1);
  EXPECT_EQ(b->type, 3);
  EXPECT_EQ(b->size, 8);
  EXPECT_EQ(b->rank, 2);
  EXPECT_EQ(b->lower[0], 0);
  EXPECT_EQ(b->lower[1], 0);
  EXPECT_EQ(b->upper[0], 2);
  EXPECT_EQ(b->upper[1], 3);

  // A null handle leaves everything but the flag as it was.
  EXPECT_EQ(TRELL_kov_get_adims(nullptr), b);
  EXPECT_EQ(b->valid, 0);
  EXPECT_EQ(b->type, 3);
  EXPECT_EQ(b->rank, 2);
  EXPECT_EQ(b->upper[1], 3);

  const int codes[] = {1, 1, 2, 3, 4, 5}, sizes[] = {4, 8, 4, 8, 8, 16};
  for (int t = 0; t < 6; ++t) {
    KOV_array_t x = declare(kTypes[t], {5});
    TRELL_kov_get_adims(x);
    EXPECT_EQ(b->valid, 1) << type_name(kTypes[t]);
    EXPECT_EQ(b->type, codes[t]) << type_name(kTypes[t]);
    EXPECT_EQ(b->size, sizes[t]) << type_name(kTypes[t]);
    EXPECT_EQ(b->rank, 1);
    EXPECT_EQ(b->upper[0], 4);
    EXPECT_EQ(KOV_free(&x), 0);
  }

  // Seven axes fit the record, eight do not.
  KOV_array_t seven = declare(KOV_TYPE_INT4, {2, 2, 2, 2, 2, 2, 3});
  TRELL_kov_get_adims(seven);
  EXPECT_EQ(b->valid, 1);
  EXPECT_EQ(b->rank, 7);
  EXPECT_EQ(b->upper[6], 2);
  KOV_array_t eight = declare(KOV_TYPE_INT4, {2, 2, 2, 2, 2, 2, 2, 3});
  TRELL_kov_get_adims(eight);
  EXPECT_EQ(b->valid, 0);
  EXPECT_EQ(b->rank, 7);

  // A live record whose fields contradict each other is refused.
  desc(a)->size = 4;
  EXPECT_EQ(TRELL_kov_get_adims(a)->valid, 0);
  EXPECT_EQ(get_data(a, {{0, 0}, {2, 3}, {1, 1}}), nullptr);
  desc(a)->size = 8;
  EXPECT_EQ(TRELL_kov_get_adims(a)->valid, 1);

  // A process grid is not a dense array.
  KOV_pgrid_t g = make_grid({world_size()});
  TRELL_kov_get_adims(g);
  EXPECT_EQ(b->valid, 0);

  for (KOV_array_t *x : {&a, &seven, &eight}) EXPECT_EQ(KOV_free(x), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, WildHandlesAreNotValidAndDoNoHarm) {
  const long page = sysconf(_SC_PAGESIZE);
  void *unmapped = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unmapped, MAP_FAILED);
  // Kept as a number: the block is never touched again by this program.
  void *block = std::malloc(256);
  volatile uintptr_t freed_at = reinterpret_cast<uintptr_t>(block);
  std::free(block);
  void *freed_block = reinterpret_cast<void *>(freed_at);
  // Declared before the freed one goes, so that no record can reuse its
  // memory while the loop below runs.
  KOV_array_t good = declare(KOV_TYPE_REAL8, {4}, {2});
  KOV_array_t gone = declare(KOV_TYPE_REAL8, {4});
  void *freed_array = gone;
  ASSERT_EQ(KOV_free(&gone), 0);
  // A variable holding an unmapped address, as a Fortran caller passes it.
  void *holds_unmapped = unmapped;

  fill_index(good);
  TRELL_kov_bounds_t *b = TRELL_kov_get_adims(good);
  TRELL_kov_mem_t *mem = TRELL_kov_alloc_mem(4, 8, 0);
  ASSERT_NE(mem, nullptr);
  const double sentinel[4] = {-1, -2, -3, -4};
  std::memcpy(mem->buffer, sentinel, sizeof sentinel);

  const Sec s{{0}, {3}, {1}};
  struct Wild {
    const char *what;
    void *handle;
  } wild[] = {{"0x10", reinterpret_cast<void *>(0x10)},
              {"unmapped page", unmapped},
              {"middle of unmapped page", static_cast<char *>(unmapped) + 8},
              {"freed block", freed_block},
              {"freed array", freed_array},
              {"variable holding unmapped", &holds_unmapped},
              {"odd address", reinterpret_cast<void *>(0x12345)},
              {"top of memory", reinterpret_cast<void *>(~uintptr_t{0} - 7)}};
  for (const Wild &w : wild) {
    SCOPED_TRACE(w.what);
    TRELL_kov_get_adims(good);
    EXPECT_EQ(TRELL_kov_get_adims(w.handle)->valid, 0);
    EXPECT_EQ(b->rank, 1);
    EXPECT_EQ(get_data(w.handle, s), nullptr);
    EXPECT_EQ(get_layout(w.handle, s), nullptr);
    EXPECT_EQ(do_assign(w.handle, s), 0);
    EXPECT_NE(mem->buffer, nullptr) << "a refused assignment keeps the buffers";
  }
  // The array is untouched and the buffers still serve it.
  EXPECT_EQ(all_mismatches(mismatches(good, desc(good)->extents)), 0);
  EXPECT_EQ(do_assign(good, s), 1);
  EXPECT_EQ(mem->buffer, nullptr);
  for (int i = 0; i < 4; ++i) {
    double v = 0;
    ASSERT_EQ(KOV_get_array_element(good, &i, &v), 0);
    EXPECT_EQ(v, sentinel[i]);
  }
  EXPECT_EQ(KOV_free(&good), 0);
  munmap(unmapped, page);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, FetchReplicatesTheSectionOnEveryProcess) {
  for (const Case &c : cases()) {
    for (int type : kTypes) {
      SCOPED_TRACE(std::string(c.what) + " " + type_name(type));
      KOV_array_t a = declare(type, c.extents, c.blocks);
      fill_index(a);
      const Sec &s = c.sec;
      const auto want = elements(s);
      const int esize = desc(a)->size;
      // Twice: the second fetch releases the first.
      for (int pass = 0; pass < 2; ++pass) {
        auto *got = static_cast<unsigned char *>(get_data(a, s));
        ASSERT_NE(got, nullptr);
        long bad = 0;
        for (size_t k = 0; k < want.size(); ++k) {
          const auto v = value_of(type, linear(want[k].data(), c.extents.data(), s.count()));
          if (std::memcmp(got + k * esize, v.data(), esize) != 0) ++bad;
          // The element getter agrees wherever it serves the type.
          if (type != KOV_TYPE_INT8 && k < 4) {
            std::vector<int> at(want[k].begin(), want[k].end());
            alignas(16) unsigned char e[16] = {};
            ASSERT_EQ(KOV_get_array_element(a, at.data(), e), 0);
            if (std::memcmp(got + k * esize, e, esize) != 0) ++bad;
          }
        }
        EXPECT_EQ(bad, 0);
      }
      TRELL_kov_free_data();
      TRELL_kov_free_data();  // nothing left to free
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, InternalFetchAndQueries) {
  KOV_array_t a = declare(KOV_TYPE_CMPX16, {6, 5}, {4, 2});
  fill_index(a);
  TRELL_kov_replicated_t r = {nullptr, nullptr};
  const int lb[2] = {1, 1}, ub[2] = {5, 4}, st[2] = {2, 3};
  ASSERT_EQ(KOV_get_array(&r, a, 2, lb, ub, st), 0);
  ASSERT_NE(r.copy, nullptr);
  ASSERT_NE(r.data, nullptr);
  const long at[][2] = {{1, 1}, {3, 1}, {5, 1}, {1, 4}, {3, 4}, {5, 4}};
  const int ext[2] = {6, 5};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(std::memcmp(static_cast<char *>(r.data) + 16 * k, value_of(KOV_TYPE_CMPX16, linear(at[k], ext, 2)).data(), 16), 0) << k;
  EXPECT_EQ(kov_i_free_replicated(&r), 0);
  EXPECT_EQ(r.copy, nullptr);
  EXPECT_EQ(r.data, nullptr);

  EXPECT_EQ(kov_i_get_rank(a), 2);
  EXPECT_EQ(kov_i_get_ub(a, 0), 6);
  EXPECT_EQ(kov_i_get_ub(a, 1), 5);
  EXPECT_EQ(kov_i_get_ub(a, 2), -1);
  EXPECT_EQ(kov_i_get_lb(a, 1), 0);
  EXPECT_EQ(kov_i_get_lb(a, 2), -1);
  EXPECT_EQ(kov_i_get_lb(nullptr, 0), -1);
  EXPECT_EQ(kov_i_get_size(a), 16);
  EXPECT_EQ(kov_i_get_type(a), KOV_TYPE_CMPX16);
  EXPECT_EQ(kov_i_get_debug_type(a), 5);
  void *addr = nullptr;
  EXPECT_EQ(kov_i_get_addr(a, &addr), 1);
  EXPECT_EQ(addr, desc(a)->local_data_address);
  EXPECT_EQ(kov_i_replicated_2_global(), 0);

  // An assignment whose count is not the rank does nothing.
  const double dummy[2] = {};
  EXPECT_EQ(KOV_assign_array(dummy, a, 1, lb, ub, st), -1);
  EXPECT_EQ(all_mismatches(mismatches(a, ext)), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

// Who holds each element, from the storage itself: every process marks the
// elements it holds.
std::vector<int> holders(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  long n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->extents[i];
  std::vector<int> who(n, -1);
  for_each_local(d, [&](const long *g, unsigned char *) { who[linear(g, d->extents, d->rank)] = world_rank(); });
  MPI_Allreduce(MPI_IN_PLACE, who.data(), static_cast<int>(n), MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return who;
}

TEST_F(Debugger, LayoutNamesTheOwnerOfEveryElement) {
  // The written-out example: four elements in blocks of two over two
  // processes.
  if (world_size() >= 2) {
    KOV_pgrid_t g = make_grid({2}, {0, 1});
    KOV_array_t v = make_array(g, {4}, KOV_TYPE_REAL8, {2});
    short *l = get_layout(v, {{0}, {3}, {1}});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::vector<short>(l, l + 4), (std::vector<short>{0, 0, 1, 1}));
    std::free(l);
    EXPECT_EQ(KOV_free(&v), 0);
    EXPECT_EQ(KOV_free_process_grid(&g), 0);
  }
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    KOV_array_t a = declare(KOV_TYPE_REAL4, c.extents, c.blocks);
    const Sec &s = c.sec;
    const auto want = elements(s);
    const auto who = holders(a);
    for (int pass = 0; pass < 2; ++pass) {
      short *l = get_layout(a, s);
      ASSERT_NE(l, nullptr);
      long bad = 0;
      for (size_t k = 0; k < want.size(); ++k)
        if (l[k] != who[linear(want[k].data(), c.extents.data(), s.count())]) ++bad;
      EXPECT_EQ(bad, 0);
      std::free(l);
    }
    EXPECT_EQ(KOV_free(&a), 0);
  }
  // An array held whole by one process belongs to it.
  KOV_boolean_t local[2] = {1, 1};
  int ext[2] = {3, 2};
  KOV_array_t whole = nullptr;
  ASSERT_EQ(KOV_declare(&whole, 2, ext, KOV_TYPE_INT4, local, KOV_USE_MALLOC), 0);
  short *l = get_layout(whole, {{0, 0}, {2, 1}, {1, 1}});
  ASSERT_NE(l, nullptr);
  const auto who = holders(whole);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(l[k], who[k]);
  std::free(l);
  EXPECT_EQ(KOV_free(&whole), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, AllocMemMakesAndKeepsBuffers) {
  TRELL_kov_mem_t *m = TRELL_kov_alloc_mem(3, 8, 1);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->buffer, nullptr);
  ASSERT_NE(m->extra, nullptr);
  std::memset(m->buffer, 1, 24);  // the sanitizer sees any short buffer
  std::memset(m->extra, 2, 8);
  void *buffer = m->buffer, *extra = m->extra;
  EXPECT_EQ(TRELL_kov_alloc_mem(0, 8, 1), nullptr);
  EXPECT_EQ(m->buffer, buffer);
  EXPECT_EQ(m->extra, extra);
  EXPECT_EQ(TRELL_kov_alloc_mem(2, -1, 1), m);
  EXPECT_EQ(m->buffer, nullptr);
  EXPECT_EQ(m->extra, nullptr);
  EXPECT_EQ(TRELL_kov_alloc_mem(-3, 4, 0), m);
  EXPECT_EQ(m->buffer, nullptr);
  EXPECT_EQ(TRELL_kov_alloc_mem(5, 16, 0), m);
  ASSERT_NE(m->buffer, nullptr);
  EXPECT_EQ(m->extra, nullptr);
  std::memset(m->buffer, 3, 80);
  // An assignment without a buffer stores nothing but clears the word.
  TRELL_kov_alloc_mem(1, 4, 1);
  KOV_array_t a = declare(KOV_TYPE_INT4, {3});
  fill_index(a);
  TRELL_kov_alloc_mem(-1, -1, 0);
  m->word = 7;
  EXPECT_EQ(do_assign(a, {{0}, {2}, {1}}), 1);
  EXPECT_EQ(m->word, 0);
  EXPECT_EQ(all_mismatches(mismatches(a, desc(a)->extents)), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, AssignmentStoresTheSectionInOrder) {
  for (const Case &c : cases()) {
    for (int type : kTypes) {
      SCOPED_TRACE(std::string(c.what) + " " + type_name(type));
      KOV_array_t a = declare(type, c.extents, c.blocks);
      fill_index(a);
      VRENK_descriptor_p d = desc(a);
      const Sec &s = c.sec;
      const auto want = elements(s);
      const bool single = want.size() == 1;
      const int esize = d->size;
      TRELL_kov_mem_t *m = TRELL_kov_alloc_mem(static_cast<int>(want.size()), esize, 1);
      ASSERT_NE(m, nullptr);
      // A single element's buffers differ by process: the last one wins.
      const long base = single ? 5000 + 10 * world_rank() : 5000;
      for (size_t k = 0; k < want.size(); ++k)
        std::memcpy(static_cast<char *>(m->buffer) + k * esize, value_of(type, base + k).data(), esize);
      m->word = 9;
      EXPECT_EQ(do_assign(a, s), 1);
      EXPECT_EQ(m->buffer, nullptr);
      EXPECT_EQ(m->extra, nullptr);
      EXPECT_EQ(m->word, 0);
      // Expected value of every element: its index, or the new value at its
      // section position; 8-byte integers are left as they were.
      long n = 1;
      for (int e : c.extents) n *= e;
      std::vector<long> position(n, -1);
      for (size_t k = 0; k < want.size(); ++k) position[linear(want[k].data(), c.extents.data(), s.count())] = k;
      const long last = single ? 5000 + 10 * (world_size() - 1) : 5000;
      long bad = 0;
      for_each_local(d, [&](const long *g, unsigned char *p) {
        const long at = linear(g, d->extents, d->rank);
        const bool changed = position[at] >= 0 && type != KOV_TYPE_INT8;
        const auto v = value_of(type, changed ? last + position[at] : at);
        if (std::memcmp(p, v.data(), esize) != 0) ++bad;
      });
      EXPECT_EQ(all_mismatches(bad), 0);
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
  EXPECT_TRUE(everywhere(!HasFailure()));
}

// The element operations behind the entries open scopes that barrier at
// the higher levels: every process makes the same calls, so none waits
// alone, and a valid request prints nothing.
TEST_F(Debugger, EverySafetyLevel) {
  const int before = KOV_get_safety();
  for (int level : {0, 2, 5}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(KOV_set_safety(level), 0);
    KOV_array_t a = declare(KOV_TYPE_REAL4, {6, 5}, {2, 2});
    fill_index(a);
    std::string printed;
    {
      kovtest::Capture err(2);
      auto *got = static_cast<float *>(get_data(a, {{1, 0}, {5, 4}, {2, 2}}));
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got[0], 1.0f);
      EXPECT_EQ(got[8], 5.0f + 6 * 4);
      got = static_cast<float *>(get_data(a, {{3, 4}, {3, 4}, {1, 1}}));
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, 3.0f + 6 * 4);
      TRELL_kov_mem_t *m = TRELL_kov_alloc_mem(3, 4, 0);
      const float v[3] = {-1, -2, -3};
      std::memcpy(m->buffer, v, sizeof v);
      EXPECT_EQ(do_assign(a, {{0, 2}, {4, 2}, {2, 1}}), 1);
      short *l = get_layout(a, {{0, 0}, {5, 4}, {1, 1}});
      EXPECT_NE(l, nullptr);
      std::free(l);
      TRELL_kov_free_data();
      printed = err.text();
    }
    EXPECT_EQ(printed, "");
    for (int i : {0, 2, 4}) {
      int at[2] = {i, 2};
      float x = 0;
      ASSERT_EQ(KOV_get_array_element(a, at, &x), 0);
      EXPECT_EQ(x, -1.0f - i / 2);
    }
    EXPECT_EQ(KOV_free(&a), 0);
  }
  ASSERT_EQ(KOV_set_safety(before), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

// A grid whose process table runs backwards: the first grid process, which
// receives a gathered section, is the last world rank, and world ranks are
// not grid ranks.
TEST_F(Debugger, GridWithTheProcessTableReversed) {
  std::vector<int> procs;
  for (int p = world_size() - 1; p >= 0; --p) procs.push_back(p);
  KOV_pgrid_t g = make_grid({world_size()}, procs);
  KOV_array_t a = make_array(g, {9}, KOV_TYPE_REAL8, {2});
  fill_index(a);
  const Sec sections[] = {{{0}, {8}, {1}}, {{1}, {8}, {3}}, {{6}, {6}, {1}}};
  for (const Sec &s : sections) {
    SCOPED_TRACE(s.lb[0]);
    const auto want = elements(s);
    auto *got = static_cast<double *>(get_data(a, s));
    ASSERT_NE(got, nullptr);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k][0] + 0.25) << k;
    short *l = get_layout(a, s);
    ASSERT_NE(l, nullptr);
    const auto who = holders(a);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(l[k], who[want[k][0]]) << k;
    std::free(l);
  }
  TRELL_kov_free_data();
  // The last world rank's value of a single element remains.
  TRELL_kov_mem_t *m = TRELL_kov_alloc_mem(1, 8, 0);
  *static_cast<double *>(m->buffer) = 100.0 + world_rank();
  EXPECT_EQ(do_assign(a, {{4}, {4}, {1}}), 1);
  int at = 4;
  double v = 0;
  ASSERT_EQ(KOV_get_array_element(a, &at, &v), 0);
  EXPECT_EQ(v, 100.0 + world_size() - 1);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

// A grid without world rank 0, which holds whole-array copies: every
// process still receives every fetch, inside the grid or not.
TEST_F(Debugger, GridOverSomeProcesses) {
  if (world_size() < 3) GTEST_SKIP() << "needs a process outside a grid of two";
  KOV_pgrid_t g = make_grid({1, 2}, {2, 1});
  KOV_array_t a = make_array(g, {2, 5}, KOV_TYPE_INT8, {1, 2});
  const Sec sections[] = {{{0, 0}, {1, 4}, {1, 1}}, {{0, 1}, {1, 4}, {1, 2}}, {{1, 3}, {1, 3}, {1, 1}}};
  // Filled on the grid's processes; the others hold nothing.
  fill_index(a);
  const int ext[2] = {2, 5};
  for (const Sec &s : sections) {
    SCOPED_TRACE(s.lb[1]);
    const auto want = elements(s);
    auto *got = static_cast<unsigned char *>(get_data(a, s));
    ASSERT_NE(got, nullptr);
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_EQ(std::memcmp(got + 8 * k, value_of(KOV_TYPE_INT8, linear(want[k].data(), ext, 2)).data(), 8), 0) << k;
    short *l = get_layout(a, s);
    ASSERT_NE(l, nullptr);
    const auto who = holders(a);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(l[k], who[linear(want[k].data(), ext, 2)]) << k;
    std::free(l);
  }
  TRELL_kov_free_data();
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, SectionsTheRecordsOrTheArrayCannotHoldAreRefused) {
  KOV_array_t a = declare(KOV_TYPE_REAL8, {7, 5}, {2, 3});
  fill_index(a);
  TRELL_kov_mem_t *m = TRELL_kov_alloc_mem(35, 8, 0);
  ASSERT_NE(m, nullptr);
  std::memset(m->buffer, 0, 35 * 8);
  const Sec bad[] = {
      {{0}, {6}, {1}},                      // count below the rank
      {{0, 0, 0}, {6, 4, 0}, {1, 1, 1}},    // count above the rank
      {{0, 0}, {7, 4}, {1, 1}},             // upper at the extent
      {{-1, 0}, {6, 4}, {1, 1}},            // lower below 0
      {{0, 0}, {6, 4}, {0, 1}},             // stride 0
      {{0, 0}, {6, 4}, {1, -2}},            // negative stride
      {{4, 0}, {3, 4}, {1, 1}},             // lower above upper
      {{0, 0}, {6, 1 << 30}, {1, 1}},       // far outside
      {{}, {}, {}},                         // no axes
      {std::vector<int>(9, 0), std::vector<int>(9, 0), std::vector<int>(9, 1)},  // more than the records hold
  };
  for (const Sec &s : bad) {
    SCOPED_TRACE(s.count());
    EXPECT_EQ(get_data(a, s), nullptr);
    EXPECT_EQ(get_layout(a, s), nullptr);
    EXPECT_EQ(do_assign(a, s), 0);
    EXPECT_NE(m->buffer, nullptr);
  }
  // Nine axes: more triples than a fetch or an assignment keeps, while the
  // layout, which keeps none, still answers.
  KOV_array_t nine = declare(KOV_TYPE_INT4, std::vector<int>(9, 2));
  const Sec all9{std::vector<int>(9, 0), std::vector<int>(9, 1), std::vector<int>(9, 1)};
  EXPECT_EQ(TRELL_kov_get_adims(nine)->valid, 0);
  EXPECT_EQ(get_data(nine, all9), nullptr);
  EXPECT_EQ(do_assign(nine, all9), 0);
  short *l = get_layout(nine, all9);
  ASSERT_NE(l, nullptr);
  const auto who = holders(nine);
  for (int k = 0; k < 512; ++k) EXPECT_EQ(l[k], who[k]) << k;
  std::free(l);
  EXPECT_EQ(KOV_free(&nine), 0);
  // Thirty-two axes: nothing is read past the count.
  EXPECT_EQ(TRELL_kov_get_data(a, 32), nullptr);
  EXPECT_EQ(TRELL_kov_get_layout(a, 32), nullptr);
  EXPECT_EQ(TRELL_kov_do_assign(a, -1), 0);
  // A buffer too short for the section, or of another element size.
  TRELL_kov_alloc_mem(3, 8, 0);
  EXPECT_EQ(do_assign(a, {{0, 0}, {6, 0}, {3, 1}}), 1);  // three elements fit
  TRELL_kov_alloc_mem(3, 8, 0);
  EXPECT_EQ(do_assign(a, {{0, 0}, {6, 0}, {2, 1}}), 0);  // four do not
  TRELL_kov_alloc_mem(4, 4, 0);
  EXPECT_EQ(do_assign(a, {{0, 0}, {6, 0}, {2, 1}}), 0);
  TRELL_kov_alloc_mem(-1, -1, 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

TEST_F(Debugger, NothingIsProbedOutsideARunningLibrary) {
  // Still declared at shut-down, and fetched from.
  KOV_array_t a = declare(KOV_TYPE_REAL8, {4});
  ASSERT_NE(TRELL_kov_get_data(a, 1, 0, 3, 2), nullptr);
  EXPECT_EQ(TRELL_kov_initialized, 1);
  EXPECT_EQ(TRELL_kov_init(), 0);
  EXPECT_EQ(TRELL_kov_initialized, 1);
  EXPECT_EQ(KOV_exit(), 0);
  // After shut-down no handle is live and nothing starts the library again.
  EXPECT_EQ(TRELL_kov_get_adims(a)->valid, 0);
  EXPECT_EQ(TRELL_kov_get_data(a, 1, 0, 3, 1), nullptr);
  EXPECT_EQ(TRELL_kov_get_layout(a, 1, 0, 3, 1), nullptr);
  EXPECT_EQ(TRELL_kov_do_assign(a, 1, 0, 3, 1), 0);
  EXPECT_EQ(TRELL_kov_initialized, 1);
  EXPECT_EQ(KOV_init(), 0);  // for the fixture's shut-down
  // The fetch from before the shut-down is released without its copy,
  // which went with the library.
  TRELL_kov_free_data();
  EXPECT_EQ(TRELL_kov_get_adims(a)->valid, 0);
  EXPECT_TRUE(everywhere(!HasFailure()));
}

}  // namespace
