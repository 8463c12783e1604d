// Section transfers: element n of A's section along axis i must land on
// element n of B's section along axis perm[i]; every other element of B
// keeps its sentinel. Checked against a serial model on random cases, on
// heap and on node-shared storage, through KOV_ast, its twin and the
// detailed copy.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movers_support.h"
#include "mpi_traffic.h"
#include "test_support.h"
#include "vrenk_intervals.h"

extern "C" {
// Same half-open sections as KOV_ast but counted from one, so 0 to 20 there is 1 to 21 here; the
// code comes back through ier.
void kov_ast_(KOV_array_t *a, KOV_array_t *b, const int *lb_a0, const int *ub_a0, const int *st_a0,
              const int *lb_b0, const int *ub_b0, const int *st_b0, const int *perm_axis, int *ier);
// Upper bounds are inclusive and counted from one, which makes them the same numbers as zero-based
// exclusive ones: elements 1 to 7 are passed as 2 and 8.
void kov_copy_array_detailed_(KOV_array_t *a, KOV_array_t *b, const int *lower_a, const int *upper_a,
                              const int *stride_a, const int *lower_b, const int *upper_b,
                              const int *stride_b, const int *perm, int *ierr);
}

namespace {

using namespace movers;

// One entry per axis of the array it selects from. A descending section that reaches element 0
// needs an upper bound of -1: 19, -1, -1 runs from 19 down to 0.
struct Section {
  std::vector<int> lb, ub, st;  // exclusive upper bounds, strides of either sign
};

// Rounds the span up to whole strides: 1, 19, 3 gives (18 + 2) / 3 = 6 elements, 1 to 16, and 19,
// -1, -1 gives 20. Equal bounds give 0. The stride must not be 0, as it is the divisor.
long count_of(int lb, int ub, int st) {
  return st > 0 ? (ub - lb + st - 1) / st : (lb - ub - st - 1) / (-st);
}

// Lets the caller choose the storage kind. A failure is only recorded here, because ASSERT_EQ
// cannot be used in a function that returns a value, so callers must test the handle themselves.
KOV_array_t declare(KOV_pgrid_t g, std::vector<int> ext, int type, std::vector<int> blocks,
                    std::vector<int> starts, KOV_alloc_type kind) {
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare_detailed(&a, nullptr, static_cast<int>(ext.size()), ext.data(),
                                 static_cast<KOV_data_type>(type), blocks.data(),
                                 starts.empty() ? nullptr : starts.data(), nullptr, g, kind),
            0);
  return a;
}

// Local elements of b that differ from the model: inside its section the
// element of a with the same element numbers, elsewhere the sentinel (or,
// when b was index-valued before the call, its own index value).
long model_mismatches(KOV_array_t b, const std::vector<int> &a_ext, const Section &sa, const Section &sb,
                      const std::vector<int> &perm, bool indexed_before = false) {
  VRENK_descriptor_p d = desc(b);
  const int r = d->rank;
  long bad = 0;
  std::vector<long> x(r);
  std::vector<unsigned char> sentinel(d->size, 0xA5);
  for_each_local(d, [&](const long *y, unsigned char *p) {
    bool inside = true;
    std::vector<long> n(r);
    // Stops at the first axis that falls outside the section; the later entries of n then stay 0
    // and are not used.
    for (int j = 0; j < r && inside; ++j) {
      const long off = y[j] - sb.lb[j];
      // The remainder test has to stand beside the quotient tests, since division truncates:
      // offset -1 with stride 2 has quotient 0 and would pass as element 0. Dividing by the signed
      // stride also handles descending sections: from 7 with stride -1, index 5 is element 2,
      // while index 8 gives -1 and is outside.
      inside = off % sb.st[j] == 0 && off / sb.st[j] >= 0 && off / sb.st[j] < count_of(sb.lb[j], sb.ub[j], sb.st[j]);
      n[j] = off / sb.st[j];
    }
    std::vector<unsigned char> want;
    if (inside) {
      // n is numbered by B's axes, so axis i of A looks up n[perm[i]]. In the "strided" example
      // B's index 8 is element (8 - 2) / 2 = 3, which must hold A's index 1 + 3 * 3 = 10.
      for (int i = 0; i < r; ++i) x[i] = sa.lb[i] + n[perm[i]] * sa.st[i];
      want = value_of(d->type, linear(x.data(), a_ext.data(), r));
    } else if (indexed_before) {
      want = value_of(d->type, linear(y, d->extents, r));
    } else {
      want = sentinel;
    }
    // Compares raw bytes, so floating-point values must match exactly and the sentinel needs no
    // meaning as a number.
    if (std::memcmp(p, want.data(), want.size()) != 0) ++bad;
  });
  return bad;
}

class SectionTransfer : public Session {};

int P() { return world_size(); }

// The worked examples of one axis, on grids of up to 2 and 3 processes.
TEST_F(SectionTransfer, WorkedExamples) {
  const int p2 = std::min(P(), 2), p3 = std::min(P(), 3);
  KOV_pgrid_t g2 = make_grid({p2}), g3 = make_grid({p3});
  // Both sections of a case select equally many elements. "strided" moves 6, "descending" reverses
  // all 20, and "block_before_section" sends A's 5 and 6 to B's 3 and 6, which lie in different
  // blocks on both sides.
  struct Case {
    const char *name;
    int ext_a, block_a, ext_b, block_b;
    Section sa, sb;
    bool a_on_3;
  } cases[] = {
      {"strided", 20, 3, 20, 4, {{1}, {19}, {3}}, {{2}, {14}, {2}}, false},
      {"descending", 20, 3, 20, 4, {{19}, {-1}, {-1}}, {{0}, {20}, {1}}, false},
      {"block_before_section", 8, 2, 8, 3, {{5}, {7}, {1}}, {{3}, {7}, {3}}, true},
      {"empty", 20, 3, 20, 4, {{4}, {4}, {1}}, {{9}, {9}, {2}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KOV_array_t a = make_array(c.a_on_3 ? g3 : g2, {c.ext_a}, KOV_TYPE_REAL8, {c.block_a});
    KOV_array_t b = make_array(g3, {c.ext_b}, KOV_TYPE_REAL8, {c.block_b});
    fill_index(a);
    fill_sentinel(b);
    Section sa = c.sa, sb = c.sb;
    // Only the transfer is watched, so messages from building, filling or checking the arrays stay
    // out of the sum; start() also clears the previous case's counts.
    traffic.start();
    ASSERT_EQ(KOV_ast(a, b, sa.lb.data(), sa.ub.data(), sa.st.data(), sb.lb.data(), sb.ub.data(),
                      sb.st.data(), nullptr),
              0);
    traffic.stop();
    long sent = 0;
    for (auto &kv : traffic.sent_to) sent += kv.second;
    // With nothing selected no process may send, and the model below then expects the sentinel in
    // every element of B.
    if (std::string(c.name) == "empty") {
      EXPECT_EQ(sent, 0);
    }
    std::vector<int> ext = {c.ext_a};
    EXPECT_EQ(all_mismatches(model_mismatches(b, ext, sa, sb, {0})), 0);
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
  }
  // An axis map (1, 0) transposes 6x8 into 8x6, also into a descending
  // section of B.
  KOV_pgrid_t h = make_grid({p2, 1}), k = make_grid({1, p3});
  for (int st : {1, -1}) {
    KOV_array_t a = make_array(h, {6, 8}, KOV_TYPE_CMPX16, {2, 3});
    KOV_array_t b = make_array(k, {8, 6}, KOV_TYPE_CMPX16, {3, 1});
    fill_index(a);
    fill_sentinel(b);
    Section sa{{0, 0}, {6, 8}, {1, 1}};
    // In the descending case A(i, j) lands on B(7 - j, 5 - i), so A(0, 0) goes to B's last corner
    // (7, 5).
    Section sb = st > 0 ? Section{{0, 0}, {8, 6}, {1, 1}} : Section{{7, 5}, {-1, -1}, {-1, -1}};
    std::vector<int> perm = {1, 0};
    ASSERT_EQ(KOV_ast(a, b, sa.lb.data(), sa.ub.data(), sa.st.data(), sb.lb.data(), sb.ub.data(),
                      sb.st.data(), perm.data()),
              0);
    EXPECT_EQ(all_mismatches(model_mismatches(b, {6, 8}, sa, sb, perm)), 0) << "stride " << st;
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
  }
  for (KOV_pgrid_t *x : {&g2, &g3, &h, &k}) EXPECT_EQ(KOV_free_process_grid(x), 0);
}

// Random sections on random layouts, the same draws on every process.
struct RandomCase {
  // Fields ending in _a and sa are indexed by A's axes, those ending in _b and sb by B's; perm[i]
  // is the B axis that pairs with A's axis i.
  int rank, type;
  std::vector<int> ext_a, ext_b, shape_a, shape_b, blocks_a, blocks_b, starts_a, starts_b, perm;
  Section sa, sb;
};

// Every process must make the same draws in the same order, or they would describe different
// arrays to one transfer. Adding or moving a pick also changes all later cases of a seed.
RandomCase draw(std::mt19937 &gen, int nprocs) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  const int types[] = {KOV_TYPE_INT4, KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_INT8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};
  RandomCase c;
  c.rank = pick(1, 3);
  c.type = types[pick(0, 5)];
  c.perm.resize(c.rank);
  for (int i = 0; i < c.rank; ++i) c.perm[i] = i;
  std::shuffle(c.perm.begin(), c.perm.end(), gen);
  auto shape = [&]() {
    std::vector<int> s(c.rank, 1);
    int left = pick(1, nprocs);
    s[pick(0, c.rank - 1)] = left;
    // Otherwise all drawn processes sit on one axis. An even number may instead be split over the
    // first and last axis: 6 processes at rank 3 become {2, 1, 3}. The product stays within nprocs
    // either way.
    if (c.rank > 1 && left % 2 == 0 && pick(0, 1)) {
      s.assign(c.rank, 1);
      s[0] = 2;
      s[c.rank - 1] *= left / 2;
    }
    return s;
  };
  c.shape_a = shape();
  c.shape_b = shape();
  for (int i = 0; i < c.rank; ++i) {
    c.ext_a.push_back(pick(1, 40));
    c.blocks_a.push_back(pick(1, 5));
    c.blocks_b.push_back(pick(1, 5));
    c.starts_a.push_back(pick(0, c.shape_a[i] - 1));
  }
  c.ext_b.assign(c.rank, 0);
  for (int j = 0; j < c.rank; ++j) c.starts_b.push_back(pick(0, c.shape_b[j] - 1));
  // perm visits each axis of B once, so every placeholder 0 is replaced by an extent of at least
  // 1.
  for (int i = 0; i < c.rank; ++i) c.ext_b[c.perm[i]] = pick(1, 40);
  c.sa.lb.resize(c.rank);
  c.sa.ub.resize(c.rank);
  c.sa.st.resize(c.rank);
  c.sb.lb.resize(c.rank);
  c.sb.ub.resize(c.rank);
  c.sb.st.resize(c.rank);
  for (int i = 0; i < c.rank; ++i) {
    const int j = c.perm[i];
    int sta = pick(1, 4) * (pick(0, 1) ? 1 : -1), stb = pick(1, 4) * (pick(0, 1) ? 1 : -1);
    int la = pick(0, c.ext_a[i] - 1), lb = pick(0, c.ext_b[j] - 1);
    // Number of elements from l to the array's edge in the stride's direction: extent 10, start 4
    // gives 2 for stride 3 (4, 7) and 2 for stride -3 (4, 1). It is at least 1 because l lies
    // inside the extent.
    auto room = [](int ext, int l, int st) { return st > 0 ? (ext - l + st - 1) / st : l / (-st) + 1; };
    // Paired axes must select the same count, so the side with less room sets the limit.
    const int most = std::min(room(c.ext_a[i], la, sta), room(c.ext_b[j], lb, stb));
    // About one axis in ten is made empty, and a single empty axis empties the whole section.
    const int n = pick(0, 9) == 0 ? 0 : pick(1, most);
    c.sa.lb[i] = la;
    c.sa.st[i] = sta;
    // The bound lies one index past the last element, not one stride: start 4, stride -3 and 2
    // elements end at 1, so the bound is 0. This keeps it between -1 and the extent.
    c.sa.ub[i] = n == 0 ? la : la + (n - 1) * sta + (sta > 0 ? 1 : -1);
    c.sb.lb[j] = lb;
    c.sb.st[j] = stb;
    c.sb.ub[j] = n == 0 ? lb : lb + (n - 1) * stb + (stb > 0 ? 1 : -1);
  }
  return c;
}

void run_random(KOV_alloc_type kind, int cases, unsigned seed) {
  std::mt19937 gen(seed);
  for (int t = 0; t < cases; ++t) {
    RandomCase c = draw(gen, world_size());
    SCOPED_TRACE("case " + std::to_string(t) + " rank " + std::to_string(c.rank) + " " + type_name(c.type));
    KOV_pgrid_t ga = make_grid(c.shape_a), gb = make_grid(c.shape_b);
    KOV_array_t a = declare(ga, c.ext_a, c.type, c.blocks_a, c.starts_a, kind);
    KOV_array_t b = declare(gb, c.ext_b, c.type, c.blocks_b, c.starts_b, kind);
    ASSERT_TRUE(a && b);
    fill_index(a);
    fill_sentinel(b);
    traffic.start();
    ASSERT_EQ(KOV_ast(a, b, c.sa.lb.data(), c.sa.ub.data(), c.sa.st.data(), c.sb.lb.data(), c.sb.ub.data(),
                      c.sb.st.data(), c.perm.data()),
              0);
    traffic.stop();
    // Processes of B's grid write into their node partners' storage
    // directly; only a process outside it (not attached to B's segment)
    // has to send.
    long sent = 0;
    for (auto &kv : traffic.sent_to) sent += kv.second;
    int pos = -1;
    const bool in_b = part_of(desc(b), world_rank(), &pos) == 1;
    // Heap arrays may need messages, so only shared storage is held to zero. Processes outside B's
    // grid still take part in the check, contributing 0.
    if (kind != KOV_USE_MALLOC) {
      EXPECT_EQ(all_mismatches(in_b ? sent : 0), 0) << "messages between shared arrays";
    }
    const long bad = all_mismatches(model_mismatches(b, c.ext_a, c.sa, c.sb, c.perm));
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
    EXPECT_EQ(KOV_free_process_grid(&ga), 0);
    EXPECT_EQ(KOV_free_process_grid(&gb), 0);
    // Stops at the first wrong case, after its arrays and grids have been freed.
    if (bad) return;
  }
}

TEST_F(SectionTransfer, RandomCasesOnTheHeap) { run_random(KOV_USE_MALLOC, 300, 20261226); }

// The seed matches the heap test, so both storage kinds meet the same sections and layouts, and a
// failure in just one of them points at the storage path.
TEST_F(SectionTransfer, RandomCasesOnSharedStorage) { run_random(KOV_USE_MMAP, 300, 20261226); }

// Source and destination the same shared array, overlapping sections:
// every element must move from where it was before the call.
TEST_F(SectionTransfer, OverlappingSectionsOfOneSharedArray) {
  KOV_pgrid_t g = make_grid({P()});
  // Always odd, so with blocks of 2 the last block holds a single element.
  const int n = 10 * P() + 3;
  KOV_array_t a = declare(g, {n}, KOV_TYPE_REAL8, {2}, {}, KOV_USE_MMAP);
  for (int shift : {1, -1, 5}) {
    // Refilled for each shift, because the model takes index values as the state before the call.
    fill_index(a);
    // Shift 1 moves 0..n-2 onto 1..n-1 and shift -1 the reverse, so neither a plain ascending nor
    // a plain descending copy in place could pass both: one of them would overwrite elements still
    // to be read.
    Section src{{shift > 0 ? 0 : -shift}, {shift > 0 ? n - shift : n}, {1}};
    Section dst{{shift > 0 ? shift : 0}, {shift > 0 ? n : n + shift}, {1}};
    ASSERT_EQ(KOV_ast(a, a, src.lb.data(), src.ub.data(), src.st.data(), dst.lb.data(), dst.ub.data(),
                      dst.st.data(), nullptr),
              0);
    EXPECT_EQ(all_mismatches(model_mismatches(a, {n}, src, dst, {0}, true)), 0) << "shift " << shift;
  }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// The detailed copy: inclusive upper bounds, strides of at least 1, its
// codes, and a one-based twin that leaves the caller's arrays alone.
TEST_F(SectionTransfer, DetailedCopyConventions) {
  KOV_pgrid_t g = make_grid({P(), 1}), g3 = make_grid({P(), 1, 1});
  KOV_array_t a = make_array(g, {9, 7}, KOV_TYPE_REAL4, {2, 3});
  KOV_array_t b = make_array(g, {9, 7}, KOV_TYPE_REAL4, {3, 2}, {P() - 1, 0});
  // c and d are never filled; they serve only to be refused, c for its rank and d for its type.
  KOV_array_t c = make_array(g3, {9, 7, 2}, KOV_TYPE_REAL4, {});
  KOV_array_t d = make_array(g, {9, 7}, KOV_TYPE_REAL8, {});
  fill_index(a);
  fill_sentinel(b);
  // Axis 0 pairs 1, 3, 5, 7 with 0 to 3, and axis 1 pairs 0, 3, 6 with 2 to 4. The model below
  // takes exclusive bounds, hence its 8, 7 and 4, 5.
  int la[] = {1, 0}, ua[] = {7, 6}, sa[] = {2, 3}, lb[] = {0, 2}, ub[] = {3, 4}, sb[] = {1, 1};
  ASSERT_EQ(KOV_copy_array_detailed(a, b, la, ua, sa, lb, ub, sb, nullptr), 0);
  EXPECT_EQ(all_mismatches(model_mismatches(b, {9, 7}, {{1, 0}, {8, 7}, {2, 3}}, {{0, 2}, {4, 5}, {1, 1}}, {0, 1})), 0);

  // Codes, reported once per failing call at level 2.
  int bad_upper[] = {8, 7}, zero[] = {0, 1}, minus[] = {-1, 1}, dup[] = {0, 0}, out[] = {0, 2};
  int one[] = {1, 1};
  struct Refusal {
    const char *name;
    KOV_array_t x, y;
    int *upper_a, *stride_a, *perm;
    int code;
  } refusals[] = {
      {"upper = extent", a, b, bad_upper, one, nullptr, KOV_ERR_INDX_INVALID},
      {"stride 0", a, b, ua, zero, nullptr, KOV_ERR_INDX_INVALID},
      {"stride -1", a, b, ua, minus, nullptr, KOV_ERR_INDX_INVALID},
      {"axis twice", a, b, ua, one, dup, KOV_ERR_TRANS_PERMAX},
      {"axis outside", a, b, ua, one, out, KOV_ERR_ARG_AXISNUM},
      {"ranks", a, c, ua, one, nullptr, KOV_ERR_MATCH_RANK},
      {"types", a, d, ua, one, nullptr, KOV_ERR_MATCH_DTYPE},
  };
  ASSERT_EQ(KOV_set_safety(2), 0);
  // The bounds have two entries while c has three axes, so the rank must be refused before a third
  // entry is read. Each pass has its own capture, so the message count covers one call.
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    kovtest::Capture err;
    EXPECT_EQ(KOV_copy_array_detailed(r.x, r.y, la, r.upper_a, r.stride_a, lb, ub, sb, r.perm), r.code);
    EXPECT_EQ(kovtest::count(err.text(), "KOV error: KOV_copy_array_detailed (process"), 1);
  }
  ASSERT_EQ(KOV_set_safety(0), 0);

  // The twin counts from one; one array may serve as several arguments
  // (here the strides of both sides and the lower bounds of B), constants
  // included, and comes back unchanged.
  const int lower_a[] = {2, 1}, upper_a[] = {8, 7}, ones[] = {1, 1}, upper_b[] = {7, 7};
  // Axes count from one here, so 0 names none, and the model below expects the axes unpermuted.
  const int no_perm[] = {0, 0};
  fill_sentinel(b);
  // Starts at a value other than success, so an entry that never stores its code fails the check.
  int ierr = -1;
  kov_copy_array_detailed_(&a, &b, lower_a, upper_a, ones, ones, upper_b, ones, no_perm, &ierr);
  EXPECT_EQ(ierr, 0);
  // Catches a conversion to zero-based done in place, which would alter the array shared by three
  // arguments.
  EXPECT_EQ(ones[0] + ones[1], 2);
  EXPECT_EQ(all_mismatches(model_mismatches(b, {9, 7}, {{1, 0}, {8, 7}, {1, 1}}, {{0, 0}, {7, 7}, {1, 1}}, {0, 1})), 0);
  for (KOV_array_t *x : {&a, &b, &c, &d}) EXPECT_EQ(KOV_free(x), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
  EXPECT_EQ(KOV_free_process_grid(&g3), 0);
}

// KOV_ast and kov_ast_ check their sections before anything moves; the
// twin's bounds are one-based with the upper one past the end, and a
// negative first axis-map entry means no map.
TEST_F(SectionTransfer, AstEntriesAndTheirChecks) {
  KOV_pgrid_t g = make_grid({P()});
  KOV_array_t a = make_array(g, {20}, KOV_TYPE_INT4, {3});
  KOV_array_t b = make_array(g, {20}, KOV_TYPE_INT4, {4}, {P() - 1});
  fill_index(a);
  const int full_lb[] = {1}, full_ub[] = {21}, up[] = {1}, none[] = {-1};
  fill_sentinel(b);
  int ier = -1;
  kov_ast_(&a, &b, full_lb, full_ub, up, full_lb, full_ub, up, none, &ier);
  EXPECT_EQ(ier, 0);
  const int ext[] = {20};
  EXPECT_EQ(all_mismatches(mismatches(b, ext)), 0);

  // Apart from the first and the stride 0 case, each row isolates one error. "descending below -1"
  // selects 7 elements on both sides, so only its bound is wrong; "counts differ" has valid bounds
  // but pairs 10 with 5.
  struct Bad {
    const char *name;
    int lb_a, ub_a, st_a, lb_b, ub_b, st_b;
  } bads[] = {
      {"beyond the extent", 0, 21, 1, 0, 21, 1},
      {"negative lower", -1, 5, 1, 0, 6, 1},
      {"stride 0", 0, 5, 0, 0, 5, 1},
      {"descending below -1", 5, -2, -1, 0, 7, 1},
      {"counts differ", 0, 10, 1, 0, 5, 1},
  };
  for (const Bad &x : bads) {
    SCOPED_TRACE(x.name);
    int l1 = x.lb_a, u1 = x.ub_a, s1 = x.st_a, l2 = x.lb_b, u2 = x.ub_b, s2 = x.st_b;
    fill_sentinel(b);
    traffic.start();
    EXPECT_EQ(KOV_ast(a, b, &l1, &u1, &s1, &l2, &u2, &s2, nullptr), KOV_ERR_INDX_INVALID);
    traffic.stop();
    // calls includes collectives, so 0 means each process refused on its own, without consulting
    // the others.
    EXPECT_EQ(traffic.calls, 0);
    // Both bounds move up by one, also when descending, and strides stay: 5, -2, -1 becomes 6, -1,
    // -1.
    int o1 = l1 + 1, o2 = u1 + 1, o3 = l2 + 1, o4 = u2 + 1;
    kov_ast_(&a, &b, &o1, &o2, &s1, &o3, &o4, &s2, none, &ier);
    EXPECT_EQ(ier, KOV_ERR_INDX_INVALID);
  }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// With TIME_AST set, rank 0 alone prints the three timing lines.
TEST_F(SectionTransfer, TimingLines) {
  KOV_pgrid_t g = make_grid({P()});
  KOV_array_t a = make_array(g, {12}, KOV_TYPE_REAL8, {2});
  KOV_array_t b = make_array(g, {12}, KOV_TYPE_REAL8, {3});
  int lb[] = {0}, ub[] = {12}, st[] = {1};
  setenv("TIME_AST", "1", 1);
  std::string text;
  {
    kovtest::Capture err;
    ASSERT_EQ(KOV_ast(a, b, lb, ub, st, lb, ub, st, nullptr), 0);
    // The text is copied out while the capture is still in scope, as the checks come after it has
    // ended.
    text = err.text();
  }
  // Cleared before the checks so that later transfers in this process do not print timings.
  unsetenv("TIME_AST");
  // Counting all line ends makes any additional output fail the test, not just a missing timing
  // line.
  const int lines = kovtest::count(text, "\n");
  if (world_rank() == 0) {
    EXPECT_EQ(lines, 3) << text;
    EXPECT_EQ(kovtest::count(text, "AST: time total (sec) "), 1);
    EXPECT_EQ(kovtest::count(text, "AST: time copy (sec) "), 1);
    EXPECT_EQ(kovtest::count(text, "AST: time recv (sec) "), 1);
  } else {
    EXPECT_EQ(lines, 0) << text;
  }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace
