// Array files: text and binary round trips of every element type on
// several layouts, whole arrays and strided sections, the exact bytes and
// lines of the files, and the codes of bad calls on every process.
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../src/io_utils/io_section.h"
#include "io/vrenk_io_strings.h"
#include "forall_support.h"
#include "io_support.h"

extern "C" {
// Fortran-callable twins of the C entries: arguments go by pointer, the code comes back through
// ierr, and the lengths of the strings follow by value at the end, ln for name and lf for format.
// The calls below pass keep.size() and 5 for "ascii".
void kov_print_array_(KOV_array_t *a, int *ierr);
void kov_write_array_(KOV_array_t *a, const char *name, const char *format, int *ierr, size_t ln,
                      size_t lf);
// The twin takes bounds counted from 1. For a 3 x 2 array the calls below pass {1, 1} to {3, 2}
// here where the C entry gets {0, 0} to {2, 1}.
void kov_read_sub_array_(KOV_array_t *a, int *lb, int *ub, int *st, const char *name,
                         const char *format, int *ierr, size_t ln, size_t lf);
}

namespace {

using foralltest::everywhere;
using foralltest::grid2;
using movers::desc;
using movers::make_array;
using movers::make_grid;
using movers::Session;
using movers::value_of;

class ArrayFiles : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    dir_ = iotest::scratch_dir();
  }
  // Returns a new string, so a caller that needs a char pointer keeps the result in a named
  // variable first; c_str() on the temporary would dangle after the statement.
  std::string path(const char *name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// The order matters: TextBodiesByType uses the same position t for kTypes and for the code and
// kept columns of its rows, so a type added or moved here must be added or moved there too.
const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

// One array shape with two distributions. The writer and the reader cut the same extents into
// different blocks, so a round trip passes only if the file's order depends on the global index
// and not on which process holds an element.
struct Layout {
  const char *name;
  std::vector<int> ext, blocks, blocks2;  // writer's and reader's blocks
};

// Each writer's block size leaves a short last block on its axis: 7 in blocks of 2 leaves 1, 5 in
// blocks of 3 leaves 2, 11 in blocks of 3 leaves 2. Keep that when changing the numbers, or the
// partial-block case is lost.
std::vector<Layout> layouts() {
  return {{"7x5", {7, 5}, {2, 3}, {3, 1}},
          {"11", {11}, {3}, {1}},
          {"3x4x5", {3, 4, 5}, {2, 3, 2}, {1, 1, 3}}};
}

// The product of the grid's axes must be np. Rank 2 takes its shape from grid2; other ranks put
// every process on axis 0, so 4 processes and rank 3 give {4, 1, 1}. The rank must be at least 1.
std::vector<int> shape_for(int rank, int np) {
  if (rank == 2) return grid2(np);
  std::vector<int> s(rank, 1);
  s[0] = np;
  return s;
}

// Global linear index of every section element in walk order.
std::vector<long> section_indices(const std::vector<int> &ext, const std::vector<int> &lb,
                                  const std::vector<int> &ub, const std::vector<int> &st) {
  // Counts like an odometer with axis 0 fastest. Extents {7, 5} with lb {1, 0}, ub {6, 3}, st {2,
  // 2} give 1, 3, 5, 15, 17, 19. The first element is emitted before a bound is tested, so the
  // section must not be empty, and a stride of 0 would loop forever.
  std::vector<long> out;
  std::vector<int> g(lb);
  const int r = static_cast<int>(ext.size());
  for (;;) {
    long n = 0;
    // Folds from the last axis down to axis 0, so axis 0 has weight 1: element {3, 2} of extents
    // {7, 5} becomes 2 * 7 + 3 = 17.
    for (int k = r - 1; k >= 0; --k) n = n * ext[k] + g[k];
    out.push_back(n);
    int k = 0;
    for (; k < r; ++k) {
      g[k] += st[k];
      if (g[k] <= ub[k]) break;
      // This axis ran past its bound, so it starts over and the loop carries into the next one.
      // When the last axis overflows too, k reaches r and the walk is done.
      g[k] = lb[k];
    }
    if (k == r) return out;
  }
}

// Joins the in-memory bytes of the values with no header, separator or padding between them. A
// comparison with a file therefore also pins the byte order and shows a file that is too long or
// too short.
std::string expected_bytes(int type, const std::vector<long> &idx) {
  std::string s;
  for (long n : idx) {
    auto v = value_of(type, n);
    s.append(reinterpret_cast<const char *>(v.data()), v.size());
  }
  return s;
}

// Local elements of b inside the section hold the index values, the others
// the sentinel; counted over every process.
long section_mismatches(KOV_array_t b, const std::vector<int> &lb, const std::vector<int> &ub,
                        const std::vector<int> &st) {
  VRENK_descriptor_p d = desc(b);
  long bad = 0;
  std::vector<unsigned char> sentinel(d->size, 0xA5);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    bool in = true;
    // An index is inside when it is within both bounds and a whole number of strides from the
    // lower one. With lb 1, ub 6 and st 2 the axis accepts 1, 3 and 5 and refuses 0 and 6. The
    // strides must not be 0, because of the remainder.
    for (int k = 0; k < d->rank; ++k)
      in = in && g[k] >= lb[k] && g[k] <= ub[k] && (g[k] - lb[k]) % st[k] == 0;
    auto v = in ? value_of(d->type, movers::linear(g, d->extents, d->rank)) : sentinel;
    if (std::memcmp(p, v.data(), d->size) != 0) ++bad;
  });
  return movers::all_mismatches(bad);
}

// After a read that answered `code`, the local elements of b at walk
// positions below `kept` hold the index values; after a failure, the
// elements of the lines along axis 0 after the failing one still hold the
// sentinel (the failing line's rest is left open). Counted over every
// process.
long read_mismatches(KOV_array_t b, long kept, int code) {
  VRENK_descriptor_p d = desc(b);
  // Start of the first line after the failing one. With extents[0] 3 and kept 4 it is (4 / 3 + 1)
  // * 3 = 6: positions 0 to 3 must hold values, 4 and 5 are left open, and 6 onward must hold the
  // sentinel. For rank 1 it equals the extent, so nothing after the failure is checked.
  const long line_end = (kept / d->extents[0] + 1) * d->extents[0];
  std::vector<unsigned char> sentinel(d->size, 0xA5);
  long bad = 0;
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const long n = movers::linear(g, d->extents, d->rank);
    if (n < kept) bad += std::memcmp(p, value_of(d->type, n).data(), d->size) != 0;
    else if (code != 0 && n >= line_end) bad += std::memcmp(p, sentinel.data(), d->size) != 0;
  });
  return movers::all_mismatches(bad);
}

// Chunk sizes of the section movers: the default, and a few bytes, so that
// chunk boundaries fall inside runs, blocks and lines.
const size_t kChunkBytes[] = {0, 24};

// Sets the movers' chunk size for one scope.
struct ChunkBytes {
  // The size is a setting of the library, not of one call. The destructor puts back 0, the
  // default, and not the previous value, so scopes must not be nested. It also runs when a failed
  // ASSERT returns from the middle of a test.
  explicit ChunkBytes(size_t b) { kov::io::set_chunk_bytes(b); }
  ~ChunkBytes() { kov::io::set_chunk_bytes(0); }
};

TEST_F(ArrayFiles, RoundTripsEveryTypeLayoutAndForm) {
  const int np = kovtest::world_size();
  // 24 bytes hold six INT4, three REAL8 or one and a half CMPX16 values. A line of 7 doubles takes
  // 56 bytes and so does not fit in two chunks.
  for (size_t bytes : kChunkBytes)
  for (const Layout &L : layouts()) {
    ChunkBytes chunk(bytes);
    const int r = static_cast<int>(L.ext.size());
    KOV_pgrid_t g = make_grid(shape_for(r, np));
    std::vector<int> starts(r, 0);
    // Moves the writer's first block off process coordinate 0, while b is made without starts, so
    // owner and offset differ between the two arrays. On a single process coordinate 1 does not
    // exist, hence the guard.
    if (np > 1) starts[0] = 1;
    for (int type : kTypes) {
      for (const char *form : {"ascii", "binary"}) {
        SCOPED_TRACE(std::string(L.name) + " " + movers::type_name(type) + " " + form + " chunk " +
                     std::to_string(bytes));
        KOV_array_t a = make_array(g, L.ext, type, L.blocks, starts);
        KOV_array_t b = make_array(g, L.ext, type, L.blocks2);
        movers::fill_index(a);
        const std::string f = path("whole");
        // The second pass writes over the file of the first. A write that appended would leave a
        // binary file of twice the length, which the byte comparison after this loop would show.
        // The sentinel is put back each time so that old values in b cannot pass for a read.
        for (int pass = 0; pass < 2; ++pass) {
          movers::fill_sentinel(b);
          ASSERT_TRUE(everywhere(KOV_write_array(a, f.c_str(), form) == 0));
          ASSERT_TRUE(everywhere(KOV_read_array(b, f.c_str(), form) == 0));
          EXPECT_EQ(movers::mismatches(b, L.ext.data()), 0);
        }
        std::vector<int> lb(r, 0), ub(r), st(r, 1), full(r, 0);
        for (int k = 0; k < r; ++k) ub[k] = full[k] = L.ext[k] - 1;
        if (std::strcmp(form, "binary") == 0) {
          // Only process 0 opens the file; the others contribute true, and everywhere turns that
          // into one verdict for all processes. The bounds are inclusive, so lb 0, ub extent - 1
          // and stride 1 describe the whole array.
          const bool same = kovtest::world_rank() != 0 ||
                            iotest::slurp(f) == expected_bytes(type, section_indices(L.ext, lb, ub, st));
          EXPECT_TRUE(everywhere(same));
        }
        // A strided section: written from a, read into a sentinel-filled b.
        lb[0] = 1;
        st[0] = 2;
        // The upper bound need not be on the stride. For 7x5 the section is rows 1, 3, 5 up to
        // bound 6 and columns 0, 2 up to bound 3: six elements. For 11 it is 1, 3, 5, 7, 9.
        ub[r - 1] = L.ext[r - 1] - 2;
        st[r - 1] = r > 1 ? 2 : 2;
        const std::string s = path("section");
        // b still holds the whole array from the passes above. Without this reset, a section read
        // that wrote outside its section could go unseen, as those elements would already have the
        // right values.
        movers::fill_sentinel(b);
        ASSERT_TRUE(everywhere(
            KOV_write_sub_array(a, lb.data(), ub.data(), st.data(), s.c_str(), form) == 0));
        ASSERT_TRUE(everywhere(
            KOV_read_sub_array(b, lb.data(), ub.data(), st.data(), s.c_str(), form) == 0));
        EXPECT_EQ(section_mismatches(b, lb, ub, st), 0);
        if (std::strcmp(form, "binary") == 0) {
          // The section's file is packed: it holds the selected elements only, with no gaps for
          // those skipped. The six REAL8 elements of the 7x5 section make 48 bytes.
          const bool same = kovtest::world_rank() != 0 ||
                            iotest::slurp(s) == expected_bytes(type, section_indices(L.ext, lb, ub, st));
          EXPECT_TRUE(everywhere(same));
        }
        EXPECT_EQ(KOV_free(&a), 0);
        EXPECT_EQ(KOV_free(&b), 0);
      }
    }
  }
}

// Text keeps every bit of awkward values: 9 and 17 significant digits,
// subnormals, extremes, integers at their limits.
TEST_F(ArrayFiles, TextIsBitExactOnAwkwardValues) {
  KOV_pgrid_t g = make_grid({kovtest::world_size()});
  const int n = 12;
  // Depends only on the type and the global index k, so the process that owns an element in b can
  // work out its expected bytes without asking the one that owned it in a. The tables have n
  // entries, and k must stay below n.
  auto fill = [&](int type, int k, unsigned char *p) {
    const double pick[n] = {0.1, -1.0 / 3, 3.141592653589793, 1e-310, -4.9e-324, 1.7976931348623157e308,
                            -2.2250738585072014e-308, 123456789.123456789, 1e22, -0.0, 7e-46, 3.4028234e38};
    const int64_t ipick[n] = {INT64_MIN, INT64_MAX, -1, 0, 1, 1LL << 53, (1LL << 53) + 1, -(1LL << 40),
                              INT32_MIN, INT32_MAX, 42, -42};
    switch (type) {
      // The shift by 8 puts INT32_MIN and INT32_MAX at k 0 and 1. Wider entries are narrowed to 32
      // bits, and since the check calls the same code, both sides narrow alike.
      case KOV_TYPE_INT4: { int32_t v = static_cast<int32_t>(ipick[(k + 8) % n]); std::memcpy(p, &v, 4); break; }
      case KOV_TYPE_INT8: { int64_t v = ipick[k]; std::memcpy(p, &v, 8); break; }
      // The last entry is left unscaled because 3.4028234e38 rounds to the largest float. The
      // factor 1e-10 would move it away from that limit.
      case KOV_TYPE_REAL4: { float v = static_cast<float>(pick[k] * (k == 11 ? 1 : 1e-10)); std::memcpy(p, &v, 4); break; }
      case KOV_TYPE_REAL8: std::memcpy(p, &pick[k], 8); break;
      case KOV_TYPE_CMPX8: { float v[2] = {static_cast<float>(pick[k] * 1e-20), static_cast<float>(pick[(k + 1) % n] * 1e-30)}; std::memcpy(p, v, 8); break; }
      // The imaginary part is taken five entries on, wrapping at n, so the two parts differ: k 0
      // pairs 0.1 with the largest double, and k 9 pairs -0.0 with entry 14 % 12 = 2.
      default: { double v[2] = {pick[k], pick[(k + 5) % n]}; std::memcpy(p, v, 16); break; }
    }
  };
  const std::string f = path("awkward");
  for (int type : kTypes) {
    SCOPED_TRACE(movers::type_name(type));
    KOV_array_t a = make_array(g, {n}, type, {5});
    KOV_array_t b = make_array(g, {n}, type, {2});
    movers::for_each_local(desc(a), [&](const long *gi, unsigned char *p) { fill(type, static_cast<int>(gi[0]), p); });
    movers::fill_sentinel(b);
    ASSERT_TRUE(everywhere(KOV_write_array(a, f.c_str(), "ascii") == 0));
    ASSERT_TRUE(everywhere(KOV_read_array(b, f.c_str(), "ascii") == 0));
    long bad = 0;
    movers::for_each_local(desc(b), [&](const long *gi, unsigned char *p) {
      // 16 bytes fit the largest type, the double complex; smaller types fill and compare only
      // their first size bytes.
      unsigned char want[16];
      fill(type, static_cast<int>(gi[0]), want);
      // Compares bytes and not numbers, because 0.0 == -0.0 is true and would hide a lost sign.
      if (std::memcmp(p, want, desc(b)->size) != 0) ++bad;
    });
    EXPECT_EQ(movers::all_mismatches(bad), 0);
    EXPECT_EQ(KOV_free(&a), 0);
    EXPECT_EQ(KOV_free(&b), 0);
  }
}

// The 2 x 2 double array 1 + i + 2j: four lines in the double format, or 32
// bytes equal to the column-major data; capitals select the form too.
TEST_F(ArrayFiles, TwoByTwoDoubleLinesAndBytes) {
  KOV_pgrid_t g = make_grid(grid2(kovtest::world_size()));
  KOV_array_t a = make_array(g, {2, 2}, KOV_TYPE_REAL8, {1, 1});
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      int c[2] = {i, j};
      // Gives 1, 2, 3, 4 in file order with the row index i fastest: element {1, 0} is 2 and
      // element {0, 1} is 3. A row-major writer would swap these two.
      double v = 1 + i + 2 * j;
      ASSERT_EQ(KOV_set_array_element(a, c, &v), 0);
    }
  const std::string t = path("t"), b = path("b");
  ASSERT_TRUE(everywhere(KOV_write_array(a, t.c_str(), "Ascii") == 0));
  ASSERT_TRUE(everywhere(KOV_write_array(a, b.c_str(), "binary data") == 0));
  const double col[4] = {1, 2, 3, 4};
  bool ok = true;
  if (kovtest::world_rank() == 0) {
    // The text must match to the last blank: each line has one before its newline. Sixteen
    // decimals after the leading digit make the 17 significant digits that carry a double through
    // text unchanged.
    ok = iotest::slurp(t) ==
             "  1.0000000000000000e+00 \n  2.0000000000000000e+00 \n"
             "  3.0000000000000000e+00 \n  4.0000000000000000e+00 \n" &&
         iotest::slurp(b) == std::string(reinterpret_cast<const char *>(col), 32);
  }
  EXPECT_TRUE(everywhere(ok));
  KOV_array_t c = make_array(g, {2, 2}, KOV_TYPE_REAL8, {1, 1});
  ASSERT_TRUE(everywhere(KOV_read_array(c, b.c_str(), "BINARY") == 0));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      int co[2] = {i, j};
      double v = 0;
      ASSERT_EQ(KOV_get_array_element(c, co, &v), 0);
      EXPECT_EQ(v, 1 + i + 2 * j);
    }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&c), 0);
}

// Text that reads: any white space for the real types, the three complex
// line forms.
TEST_F(ArrayFiles, TextLayoutsThatRead) {
  KOV_pgrid_t g = make_grid({kovtest::world_size()});
  // Each text holds four elements. Integers and reals take want[i]; a complex element i takes
  // want[2 * i] and want[2 * i + 1], so the line "5 6" at i 2 is checked against entries 4 and 5.
  struct Case {
    int type;
    const char *text;
    std::vector<double> want;  // pairs for complex types
  } cases[] = {
      {KOV_TYPE_INT4, "  1 2\n\n -3   +4 \n", {1, 2, -3, 4}},
      {KOV_TYPE_REAL8, "1.5 2.5e3\n-0.25\t8\n", {1.5, 2500, -0.25, 8}},
      {KOV_TYPE_CMPX16, "(1.5, -2)\n3,4\n5 6\n ( 7 , 8 )\n", {1.5, -2, 3, 4, 5, 6, 7, 8}},
      {KOV_TYPE_CMPX8, "(1.5,-2)\n3 , 4\n5 6\n7,8\n", {1.5, -2, 3, 4, 5, 6, 7, 8}},
  };
  const std::string f = path("in");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    if (kovtest::world_rank() == 0) iotest::spit(f, c.text);
    KOV_array_t a = make_array(g, {4}, c.type, {1});
    ASSERT_TRUE(everywhere(KOV_read_array(a, f.c_str(), "ascii") == 0));
    for (int i = 0; i < 4; ++i) {
      // Room for the widest type. The numbers in the table are exact in float as well as in
      // double, so the comparisons below need no tolerance.
      unsigned char v[16];
      ASSERT_EQ(KOV_get_array_element(a, &i, v), 0);
      if (c.type == KOV_TYPE_INT4) {
        EXPECT_EQ(*reinterpret_cast<int *>(v), c.want[i]);
      }
      if (c.type == KOV_TYPE_REAL8) {
        EXPECT_EQ(*reinterpret_cast<double *>(v), c.want[i]);
      }
      if (c.type == KOV_TYPE_CMPX16) {
        EXPECT_EQ(reinterpret_cast<double *>(v)[0], c.want[2 * i]);
        EXPECT_EQ(reinterpret_cast<double *>(v)[1], c.want[2 * i + 1]);
      }
      if (c.type == KOV_TYPE_CMPX8) {
        EXPECT_EQ(reinterpret_cast<float *>(v)[0], c.want[2 * i]);
        EXPECT_EQ(reinterpret_cast<float *>(v)[1], c.want[2 * i + 1]);
      }
    }
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

// Bad calls: the same code on every process, and a refused write leaves an
// existing file as it was.
TEST_F(ArrayFiles, CodesOnEveryProcess) {
  const int np = kovtest::world_size();
  KOV_pgrid_t g = make_grid(grid2(np));
  KOV_pgrid_t g1 = make_grid({np});
  KOV_array_t a = make_array(g, {3, 2}, KOV_TYPE_INT4, {2, 1});
  KOV_array_t v = make_array(g1, {4}, KOV_TYPE_CMPX16, {1});
  KOV_array_t d = make_array(g1, {4}, KOV_TYPE_REAL8, {3});
  movers::fill_index(a);
  const std::string keep = path("keep"), in = path("in");
  if (kovtest::world_rank() == 0) iotest::spit(keep, "precious\n");
  // The table keeps bare pointers into these strings and into keep and in, so they must outlive
  // it. The 40 bytes of forty are five doubles for an array of four: the read takes 32 and ignores
  // the rest.
  const std::string longline = std::string(2000, '1') + "\n", forty(40, 'x');
  // The rows pin where one code gives way to another. Five numbers for six elements are an end of
  // file, while a bad token is a data error; 4294967296 is 2^32, which would turn into 0 if it
  // were cut to 32 bits. A format word may go on after "ascii" but may not be cut short to "asc".
  struct Case {
    const char *what;
    KOV_array_t arr;
    bool write;
    const char *text;  // file contents for a read, null: none written
    const char *file;
    const char *format;
    // A negative st0 stands for a real stride of 0, since 0 itself already means the whole array.
    int lb0, ub0, st0;  // section along axis 0 (st0 0: whole array)
    int code;
  } cases[] = {
      {"unknown word", a, true, nullptr, keep.c_str(), "asc", 0, 0, 0, KOV_ERR_IO_FORMAT},
      {"word asciifile", a, true, nullptr, in.c_str(), "asciifile", 0, 0, 0, 0},
      {"no such folder", a, true, nullptr, "/nonexistent/x/y", "ascii", 0, 0, 0, KOV_ERR_FILE_OPEN},
      {"read missing", a, false, nullptr, "/nonexistent/x/y", "binary", 0, 0, 0, KOV_ERR_FILE_OPEN},
      {"stride 0", a, true, nullptr, keep.c_str(), "ascii", 0, 1, -1, KOV_ERR_ARG_RANGE_INV},
      {"upper = extent", a, false, nullptr, keep.c_str(), "ascii", 0, 3, 1, KOV_ERR_ARG_RANGE_INV},
      {"full disk", a, true, nullptr, "/dev/full", "ascii", 0, 0, 0, KOV_ERR_FILE_READ},
      {"full disk binary", a, true, nullptr, "/dev/full", "binary", 0, 0, 0, KOV_ERR_FILE_READ},
      {"short text", a, false, "1 2 3\n4 5\n", in.c_str(), "ascii", 0, 0, 0, KOV_ERR_EOF},
      {"short text 1 axis", d, false, "1 2 3\n", in.c_str(), "ascii", 0, 0, 0, KOV_ERR_EOF},
      {"short binary", d, false, "0123456789abcdef", in.c_str(), "binary", 0, 0, 0, KOV_ERR_EOF},
      {"long binary", d, false, forty.c_str(), in.c_str(), "binary", 0, 0, 0, 0},
      {"letter", a, false, "x 1 2 3 4 5\n", in.c_str(), "ascii", 0, 0, 0, KOV_ERR_IO_DATA},
      {"int out of range", a, false, "1 2 3 4 5 4294967296\n", in.c_str(), "ascii", 0, 0, 0,
       KOV_ERR_IO_DATA},
      {"trailing junk", a, false, "1 2 3 4 5 6z\n", in.c_str(), "ascii", 0, 0, 0, KOV_ERR_IO_DATA},
      {"2000-digit token", a, false, longline.c_str(), in.c_str(), "ascii", 0, 0, 0, KOV_ERR_IO_DATA},
      {"double overflow", d, false, "1 2 3 1e999\n", in.c_str(), "ascii", 0, 0, 0, KOV_ERR_IO_DATA},
      {"complex comma then nothing", v, false, "1,\n2,3\n4,5\n6,7\n", in.c_str(), "ascii", 0, 0, 0,
       KOV_ERR_EOF},
      {"complex one number", v, false, "1\n2,3\n4,5\n6,7\n", in.c_str(), "ascii", 0, 0, 0,
       KOV_ERR_IO_DATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text && kovtest::world_rank() == 0) iotest::spit(c.file, c.text);
    // Holds the other processes back until process 0 has finished the file, so that none can open
    // a missing or half-written one.
    MPI_Barrier(MPI_COMM_WORLD);
    int rc;
    if (c.st0 == 0) {
      rc = c.write ? KOV_write_array(c.arr, c.file, c.format) : KOV_read_array(c.arr, c.file, c.format);
    } else {
      // Axis 1 is always the full 0 to 1, so only axis 0 can be at fault. Axis 0 of a has extent 3
      // and last index 2, which makes an upper bound of 3 the smallest one out of range.
      int lb[2] = {c.lb0, 0}, ub[2] = {c.ub0, 1}, st[2] = {c.st0 < 0 ? 0 : c.st0, 1};
      rc = c.write ? KOV_write_sub_array(c.arr, lb, ub, st, c.file, c.format)
                   : KOV_read_sub_array(c.arr, lb, ub, st, c.file, c.format);
    }
    EXPECT_TRUE(everywhere(rc == c.code)) << "rc " << rc;
  }
  // Checked once, after the refused calls that name this file: the unknown format word, the stride
  // of 0 and the read with a bad bound. A write that opened the file before checking its arguments
  // would have emptied it.
  EXPECT_TRUE(everywhere(kovtest::world_rank() != 0 || iotest::slurp(keep) == "precious\n"));
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&v), 0);
  EXPECT_EQ(KOV_free(&d), 0);
}

// Binary files of other lengths than the section: a shorter one fills the
// elements before the first incomplete one and answers 110, a longer one
// reads the section and answers 0.
TEST_F(ArrayFiles, BinaryFilesShorterOrLongerThanTheSection) {
  const int np = kovtest::world_size();
  struct Case {
    std::vector<int> ext;
    long whole;  // complete elements in the file
    int extra;   // bytes of one more, incomplete element
    int code;
    long kept;   // walk positions that hold the file's values
  } cases[] = {
      {{5}, 2, 3, KOV_ERR_EOF, 2},      {{5}, 0, 0, KOV_ERR_EOF, 0},
      {{5}, 0, 1, KOV_ERR_EOF, 0},      {{5}, 5, 0, 0, 5},
      {{5}, 7, 0, 0, 5},                {{5}, 5, 1, 0, 5},
      {{3, 3}, 4, 5, KOV_ERR_EOF, 4},   {{3, 3}, 3, 0, KOV_ERR_EOF, 3},
      {{3, 3}, 9, 8, 0, 9},             {{3, 3}, 20, 0, 0, 9},
      {{2, 3, 2}, 7, 2, KOV_ERR_EOF, 7},
  };
  const std::string f = path("bin");
  for (size_t bytes : kChunkBytes)
  for (int type : {KOV_TYPE_INT4, KOV_TYPE_REAL8, KOV_TYPE_CMPX16}) {
    ChunkBytes chunk(bytes);
    // Reports at safety 2 with the small chunks, silence at 0 otherwise.
    ASSERT_EQ(KOV_set_safety(bytes ? 2 : 0), 0);
    for (const Case &c : cases) {
      const int r = static_cast<int>(c.ext.size());
      SCOPED_TRACE(movers::type_name(type) + std::string(" rank ") + std::to_string(r) + " whole " +
                   std::to_string(c.whole) + " extra " + std::to_string(c.extra));
      if (kovtest::world_rank() == 0) {
        std::string body;
        for (long n = 0; n < c.whole; ++n) {
          auto v = value_of(type, n);
          body.append(reinterpret_cast<const char *>(v.data()), v.size());
        }
        // The extra bytes are counted regardless of the type. For INT4, 4 whole and 5 extra make
        // 21 bytes, so position 4 gets a complete element of z bytes too. It lies in the failing
        // line, which read_mismatches leaves open, so kept 4 holds for each type.
        iotest::spit(f, body + std::string(c.extra, 'z'));
      }
      MPI_Barrier(MPI_COMM_WORLD);
      KOV_pgrid_t g = make_grid(shape_for(r, np));
      std::vector<int> blocks(r, 1), starts(r, 0);
      blocks[0] = 2;
      if (np > 1) starts[0] = 1;
      KOV_array_t b = make_array(g, c.ext, type, blocks, starts);
      // The second pass repeats the read after a possible failure: the first call must not leave
      // anything behind that changes the code or the values of the next.
      for (int pass = 0; pass < 2; ++pass) {
        movers::fill_sentinel(b);
        const int rc = KOV_read_array(b, f.c_str(), "binary");
        EXPECT_TRUE(everywhere(rc == c.code)) << "rc " << rc;
        EXPECT_EQ(read_mismatches(b, c.kept, c.code), 0);
      }
      EXPECT_EQ(KOV_free(&b), 0);
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
}

// Text bodies read into every element type: the code, and the values of
// the walk positions read before a failure (reals: the k-th token; complex
// types: the k-th line). Integers and reals read as a token stream over
// lines of any length; a complex value is one line of at most 1023
// characters with nothing after the value; a NUL byte ends every read.
TEST_F(ArrayFiles, TextBodiesByType) {
  // The padding of 1500 blanks alone exceeds the 1023 characters of a complex line, while the
  // token types skip it. tail begins with a blank so that tail.substr(2) drops its first number
  // and the NUL row can put "3" and a NUL byte there.
  const std::string pad(1500, ' '), tail = " 3 -3\n4 -4\n5 -5\n6 -6\n";
  const std::string pairs = "1 -1\n2 -2\n";
  // body is a std::string because one row has a NUL byte inside. reals needs at least as many
  // entries as the largest kept of the first four types, and cplx twice the largest of the last
  // two, since the check indexes them up to kept.
  struct Row {
    const char *what;
    std::string body;          // empty with file set: read that file
    const char *file;
    int code[6], kept[6];      // int4, int8, real4, real8, cmpx8, cmpx16
    std::vector<double> reals, cplx;  // cplx in (re, im) pairs
  };
  const int E = KOV_ERR_IO_DATA, F = KOV_ERR_EOF;
  // The same text can fail at different places. In "2 -2 x" the token types keep 1, -1, 2, -2 and
  // stop at x, so kept is 4; the complex types refuse the whole second line, so kept is 1. In "2
  // -2)" the token "-2)" itself fails and kept is 3. /dev/zero has no end, so a read must stop at
  // its first NUL.
  const std::vector<Row> rows = {
      {"long lines", "1" + pad + "2 3\n\n 4\t5" + pad + "6\n", nullptr,
       {0, 0, 0, 0, E, E}, {6, 6, 6, 6, 0, 0}, {1, 2, 3, 4, 5, 6}, {}},
      {"one per line", "1\n2\n3\n4\n5\n6\n", nullptr,
       {0, 0, 0, 0, E, E}, {6, 6, 6, 6, 0, 0}, {1, 2, 3, 4, 5, 6}, {}},
      {"complex forms", "(1,-1)\n2 -2\n3, -3\n ( 4 , -4 ) \n5,-5\n6\t-6\n", nullptr,
       {E, E, E, E, 0, 0}, {0, 0, 0, 0, 6, 6}, {}, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6}},
      {"NUL byte", pairs + "3" + std::string(1, '\0') + tail.substr(2), nullptr,
       {E, E, E, E, E, E}, {4, 4, 4, 4, 2, 2}, {1, -1, 2, -2}, {1, -1, 2, -2}},
      {"complex junk", "1 -1\n2 -2 x\n" + tail, nullptr,
       {E, E, E, E, E, E}, {4, 4, 4, 4, 1, 1}, {1, -1, 2, -2}, {1, -1}},
      {"complex close without open", "1 -1\n2 -2)\n" + tail, nullptr,
       {E, E, E, E, E, E}, {3, 3, 3, 3, 1, 1}, {1, -1, 2}, {1, -1}},
      {"complex line too long", "1 -1\n2" + pad + "-2\n" + tail, nullptr,
       {0, 0, 0, 0, E, E}, {6, 6, 6, 6, 1, 1}, {1, -1, 2, -2, 3, -3}, {1, -1}},
      {"short", pairs, nullptr, {F, F, F, F, F, F}, {4, 4, 4, 4, 2, 2}, {1, -1, 2, -2}, {1, -1, 2, -2}},
      {"empty", "", nullptr, {F, F, F, F, F, F}, {0, 0, 0, 0, 0, 0}, {}, {}},
      {"real junk", "1 2 3 4 5 6z\n", nullptr, {E, E, E, E, E, E}, {5, 5, 5, 5, 0, 0}, {1, 2, 3, 4, 5}, {}},
      {"fraction", "1.5 2 3 4 5 6\n", nullptr,
       {E, E, 0, 0, E, E}, {0, 0, 6, 6, 0, 0}, {1.5, 2, 3, 4, 5, 6}, {}},
      {"beyond int4", "3000000000 1 2 3 4 5\n", nullptr,
       {E, 0, 0, 0, E, E}, {0, 6, 6, 6, 0, 0}, {3e9, 1, 2, 3, 4, 5}, {}},
      {"/dev/zero", "", "/dev/zero", {E, E, E, E, E, E}, {0, 0, 0, 0, 0, 0}, {}, {}},
  };
  KOV_pgrid_t g = make_grid(grid2(kovtest::world_size()));
  const std::string in = path("text");
  std::vector<unsigned char> sentinel(16, 0xA5);
  for (int safety : {0, 2})
  for (const Row &row : rows) {
    ASSERT_EQ(KOV_set_safety(safety), 0);
    const std::string file = row.file ? row.file : in;
    // Rows that name their own file are read from there and write nothing; the others replace the
    // text of the row before.
    if (!row.file && kovtest::world_rank() == 0) iotest::spit(in, row.body);
    MPI_Barrier(MPI_COMM_WORLD);
    for (int t = 0; t < 6; ++t) {
      const int type = kTypes[t];
      SCOPED_TRACE(std::string(row.what) + " " + movers::type_name(type) + " at safety " +
                   std::to_string(safety));
      const bool cx = type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16;
      KOV_array_t b = make_array(g, {2, 3}, type, {1, 2}, {kovtest::world_size() > 1 ? 1 : 0, 0});
      movers::fill_sentinel(b);
      const int rc = KOV_read_array(b, file.c_str(), "ascii");
      EXPECT_TRUE(everywhere(rc == row.code[t])) << "rc " << rc;
      // The rule of read_mismatches with lines of 2 elements: kept 3 gives (3 / 2 + 1) * 2 = 4, so
      // position 3 is open while 4 and 5 must still hold the sentinel.
      const long kept = row.kept[t], line_end = (kept / 2 + 1) * 2;
      long bad = 0;
      movers::for_each_local(desc(b), [&](const long *gi, unsigned char *p) {
        const long n = gi[0] + 2 * gi[1];
        // Must return before the comparison below, as reals and cplx hold no entries at or beyond
        // kept for some rows.
        if (n >= kept) {
          if (row.code[t] && n >= line_end) bad += std::memcmp(p, sentinel.data(), desc(b)->size) != 0;
          return;
        }
        // Every type is compared as double. The table's numbers are exact in each type that keeps
        // them, 3e9 in a float included, so == is enough.
        double re = 0, im = 0;
        switch (type) {
          case KOV_TYPE_INT4: re = *reinterpret_cast<int32_t *>(p); break;
          case KOV_TYPE_INT8: re = static_cast<double>(*reinterpret_cast<int64_t *>(p)); break;
          case KOV_TYPE_REAL4: re = *reinterpret_cast<float *>(p); break;
          case KOV_TYPE_REAL8: re = *reinterpret_cast<double *>(p); break;
          case KOV_TYPE_CMPX8: re = reinterpret_cast<float *>(p)[0]; im = reinterpret_cast<float *>(p)[1]; break;
          default: re = reinterpret_cast<double *>(p)[0]; im = reinterpret_cast<double *>(p)[1]; break;
        }
        const bool ok = cx ? re == row.cplx[2 * n] && im == row.cplx[2 * n + 1] : re == row.reals[n];
        bad += !ok;
      });
      EXPECT_EQ(movers::all_mismatches(bad), 0);
      EXPECT_EQ(KOV_free(&b), 0);
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
}

// An I/O process outside the world: 22 on every process from every print
// and file entry and their twins, at safety levels 0 and 2, with the
// files, the array and the bounds as they were.
TEST_F(ArrayFiles, IoProcessOutsideTheWorld) {
  const int np = kovtest::world_size();
  KOV_pgrid_t g = make_grid(grid2(np));
  KOV_array_t a = make_array(g, {3, 2}, KOV_TYPE_REAL8, {2, 1}, {np > 1 ? 1 : 0, 0});
  movers::fill_index(a);
  const std::string keep = path("keep"), none = path("none");
  const std::string kept = "1 2 3 4 5 6\n";
  if (kovtest::world_rank() == 0) iotest::spit(keep, kept);
  // The C bounds count from 0 and the Fortran ones from 1; both describe the whole 3 x 2 array.
  // They are valid on purpose, so the I/O process is the only thing left to refuse.
  int lb[2] = {0, 0}, ub[2] = {2, 1}, st[2] = {1, 1};
  int flb[2] = {1, 1}, fub[2] = {3, 2};
  const char *k = keep.c_str(), *n = none.c_str();
  // The calls capture by reference and run later, once for each safety level and process number,
  // so the array, the bounds and the two names must stay alive and unchanged until the loops end.
  const std::pair<const char *, std::function<int()>> entries[] = {
      {"print", [&] { return KOV_print_array(a); }},
      {"print section", [&] { return KOV_print_sub_array(a, lb, ub, st); }},
      {"write", [&] { return KOV_write_array(a, k, "ascii"); }},
      {"write new", [&] { return KOV_write_array(a, n, "binary"); }},
      {"read", [&] { return KOV_read_array(a, k, "ascii"); }},
      {"write section", [&] { return KOV_write_sub_array(a, lb, ub, st, k, "ascii"); }},
      {"read section", [&] { return KOV_read_sub_array(a, lb, ub, st, k, "ascii"); }},
      {"twin print", [&] { int e = -1; kov_print_array_(&a, &e); return e; }},
      {"twin write", [&] { int e = -1; kov_write_array_(&a, k, "ascii", &e, keep.size(), 5); return e; }},
      {"twin read section", [&] {
         // Starts at -1 so that a twin that returned without setting its code could not be taken
         // for success or for the expected answer.
         int e = -1;
         kov_read_sub_array_(&a, flb, fub, st, k, "ascii", &e, keep.size(), 5);
         return e;
       }},
  };
  for (int safety : {0, 2}) {
    ASSERT_EQ(KOV_set_safety(safety), 0);
    // np is the first number past the last process, np - 1. The two extremes catch arithmetic on
    // the number before it has been checked.
    for (int io : {-1, np, np + 3, INT_MIN, INT_MAX}) {
      // The setter accepts a number outside the world and answers 0; the refusal comes only from
      // the entry that would use that process.
      ASSERT_EQ(VRENK_set_spokesnode(io), 0);
      for (const auto &[what, call] : entries) {
        SCOPED_TRACE(std::string(what) + " on process " + std::to_string(io) + " at safety " +
                     std::to_string(safety));
        const int rc = call();
        EXPECT_TRUE(everywhere(rc == KOV_ERR_ARG_HOME)) << "rc " << rc;
      }
      // Process 0 is put back before the next number is tried, so the test also ends with a usable
      // I/O process for the calls and tests that follow.
      ASSERT_EQ(VRENK_set_spokesnode(0), 0);
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  EXPECT_TRUE(everywhere(kovtest::world_rank() != 0 ||
                         (iotest::slurp(keep) == kept && !iotest::exists(none))));
  EXPECT_EQ(movers::all_mismatches(movers::mismatches(a, desc(a)->extents)), 0);
  // A twin that turned the caller's Fortran bounds into C bounds in place and returned early would
  // leave flb[0] 0 and fub[0] 2, and the sum would be 4 instead of 6.
  EXPECT_EQ(lb[0] + ub[0] + flb[0] + fub[0], 0 + 2 + 1 + 3);
  EXPECT_EQ(KOV_free(&a), 0);
}

// get_string (in, out): the first word of a C string, or of a Fortran
// string within its hidden length, into a buffer that bounds it; a word
// that does not fit answers 503 and leaves the buffer empty.
TEST(GetString, CutsTheFirstWordWithinItsBounds) {
  const std::string w1023(1023, 'n'), w1024(1024, 'n');
  // length picks the overload: -1 passes in as a C string, other values pass its bytes with that
  // length. The row "abcdefghXYZ" with length 8 shows whether a read goes past the length, and the
  // NUL row gives its count of 5 because a plain literal would end at the NUL.
  struct Case {
    const char *what;
    std::string in;
    long length;  // -1: a C string
    int code;
    std::string out;
  } cases[] = {
      {"C name", "out.dat", -1, 0, "out.dat"},
      {"C two words", "binary data", -1, 0, "binary"},
      {"C newline", "a\nb", -1, 0, "a"},
      {"C empty", "", -1, 0, ""},
      {"C 1023 characters", w1023, -1, 0, w1023},
      {"C 1024 characters", w1024, -1, KOV_ERR_FILE_OPEN, ""},
      {"padded", "out.dat     ", 12, 0, "out.dat"},
      {"fills its length", "abcdefghXYZ", 8, 0, "abcdefgh"},
      {"length 0", "abc", 0, 0, ""},
      {"blank", "        ", 8, 0, ""},
      {"NUL inside", std::string("ab\0cd", 5), 5, 0, "ab"},
      {"1023 within 2000", w1023 + std::string(977, ' '), 2000, 0, w1023},
      {"1024 within 2000", w1024 + std::string(976, ' '), 2000, KOV_ERR_FILE_OPEN, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // No size is passed, so the bound comes from the array's type. 1024 bytes hold a word of 1023
    // characters and its NUL, which is why 1023 passes and 1024 fails.
    char out[1024];
    // Fills the buffer with a letter that is in none of the expected words, so the rows that
    // expect an empty result cannot pass on a buffer that was left untouched.
    std::memset(out, 'q', sizeof out);
    const int rc = c.length < 0 ? get_string(c.in.c_str(), out)
                                : get_string(kov::io::FortranString{c.in.data(), size_t(c.length)}, out);
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(std::string(out), c.out);
  }
  // Six bytes fit "ascii" and its NUL exactly, while the six letters of "binary" leave no room for
  // the NUL. The first call also leaves "ascii" in the buffer, so the last check shows that a
  // refused word clears it.
  char small[6];
  EXPECT_EQ(get_string("ascii", small), 0);
  EXPECT_STREQ(small, "ascii");
  EXPECT_EQ(get_string(kov::io::FortranString{"binary  ", 8}, small), KOV_ERR_FILE_OPEN);
  EXPECT_STREQ(small, "");
}

// A failed text read keeps the file's values before the failing element.
TEST_F(ArrayFiles, FailedReadKeepsTheElementsBefore) {
  KOV_pgrid_t g = make_grid({kovtest::world_size()});
  KOV_array_t d = make_array(g, {5}, KOV_TYPE_INT4, {1});
  movers::fill_index(d);
  const std::string in = path("in");
  // The third token fails. 13 and 14 stand after it on the same line, and the elements they were
  // meant for are left unchecked.
  if (kovtest::world_rank() == 0) iotest::spit(in, "10 11 x 13 14\n");
  ASSERT_TRUE(everywhere(KOV_read_array(d, in.c_str(), "ascii") == KOV_ERR_IO_DATA));
  // Blocks of 1 spread neighbouring elements over the processes, so with more than one process the
  // two kept values have different owners: what was read before the failure must still reach each
  // of them.
  for (int i = 0; i < 2; ++i) {
    int v = 0;
    ASSERT_EQ(KOV_get_array_element(d, &i, &v), 0);
    EXPECT_EQ(v, 10 + i);
  }
  EXPECT_EQ(KOV_free(&d), 0);
}

}  // namespace
