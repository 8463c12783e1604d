// Descriptions of dense arrays, sparse matrices and process grids against
// expected-output files, the wide axis line, the BLACS shape warnings, the
// dump of the internal grids, and the catalogue's conversion check on the
// 64-bit element count.
//
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "registered.h"
#include "test_support.h"
#include "vrenk_describe.h"
#include "vrenk_global.h"

// The Fortran binding: the name ends in an underscore, every argument is an address, and the error
// code comes back through the last one.
extern "C" void kov_describe_(void *handle, int *process, int *ierr);

namespace {

// Starts the library once for the whole program instead of once per test. A fatal failure in SetUp
// makes GoogleTest skip the tests, so none runs on a library that did not start.
class Library : public testing::Environment {
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { KOV_exit(); }
};
// Registered during static initialisation, before main can run the tests. GoogleTest owns the
// object and deletes it.
testing::Environment *const library = testing::AddGlobalTestEnvironment(new Library);

int np() { return kovtest::world_size(); }
bool printer() { return kovtest::world_rank() == 0; }

// getline drops the newline, so text with and without a final one gives the same lines;
// expect_output checks the ending separately.
std::vector<std::string> lines_of(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Whether line matches the expected text, whose <ADDR> stands for a printed
// address (" (nil)" or hex digits after "0x"), <NP> for the number of
// processes and <*> for anything.
bool matches(const std::string &line, const std::string &want) {
  // Each step consumes a piece of both strings and recurses on the rest, so a match needs both to
  // run out together.
  if (want.empty()) return line.empty();
  // Tries each split from the empty piece to the whole rest, which lets <*> stand for no text at
  // all and still leaves the following pattern a chance to match.
  if (want.rfind("<*>", 0) == 0) {
    for (size_t k = 0; k <= line.size(); ++k)
      if (matches(line.substr(k), want.substr(3))) return true;
    return false;
  }
  if (want.rfind("<NP>", 0) == 0) {
    const std::string n = std::to_string(np());
    return line.rfind(n, 0) == 0 && matches(line.substr(n.size()), want.substr(4));
  }
  // Blanks may come before "(nil)" because a null pointer can be padded to the field width, but
  // "0x" must stand right here.
  if (want.rfind("<ADDR>", 0) == 0) {
    size_t k = line.find_first_not_of(' ');
    if (k == std::string::npos) return false;
    if (line.compare(k, 5, "(nil)") == 0) return matches(line.substr(k + 5), want.substr(6));
    if (k != 0 || line.compare(0, 2, "0x") != 0) return false;
    // Takes as many hex digits as there are, without backing up, so the expected text after <ADDR>
    // must not begin with one. At least one digit is needed, hence k > 2.
    k = 2;
    while (k < line.size() && std::isxdigit(static_cast<unsigned char>(line[k]))) ++k;
    return k > 2 && matches(line.substr(k), want.substr(6));
  }
  return !line.empty() && line[0] == want[0] && matches(line.substr(1), want.substr(1));
}

// Line by line against tests/arrays/expected/<name>.
void expect_output(const std::string &actual, const std::string &name) {
  std::ifstream f(std::string(KOV_EXPECTED_DIR) + "/" + name);
  ASSERT_TRUE(f) << name;
  std::stringstream want;
  want << f.rdbuf();
  const std::vector<std::string> e = lines_of(want.str()), a = lines_of(actual);
  EXPECT_EQ(a.size(), e.size()) << actual;
  // Stops at the shorter text, so a missing or extra line is reported by the size check above and
  // the common lines are still compared.
  for (size_t i = 0; i < std::min(a.size(), e.size()); ++i)
    EXPECT_TRUE(matches(a[i], e[i]))
        << name << " line " << i + 1 << ":\n  got  [" << a[i] << "]\n  want [" << e[i] << "]";
  EXPECT_TRUE(!actual.empty() && actual.back() == '\n');
}

// Collects what f writes to standard output on this process. Expectations inside f still count, so
// a caller can check the return code and the text in one go.
template <class F>
std::string printed(F &&f) {
  kovtest::Capture c(1);
  f();
  return c.text();
}

// The address a line like "  ... :  0x00007f..." shows.
uintptr_t address_on(const std::string &out, const std::string &label) {
  const size_t at = out.find(label);
  // A missing label gives an address with all bits set, which equals neither a real pointer nor
  // null. A line showing "(nil)" has no hex digits and yields 0, so it compares equal to a null
  // pointer.
  if (at == std::string::npos) return ~uintptr_t{0};
  return std::strtoull(out.c_str() + at + label.size(), nullptr, 16);
}

TEST(Describe, DenseArray) {
  int extents[] = {6, 10};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  const std::string out = printed([&] { EXPECT_EQ(KOV_describe(a, 0), 0); });
  if (printer()) {
    expect_output(out, "dense.txt");
    // Axis 1 is split in blocks of ceil(10 / np); process 0 holds the first.
    const int nb = (10 + np() - 1) / np();
    char axis1[128];
    std::snprintf(axis1, sizeof axis1, "    extent   10,    subgrid size %4d,    block_size %4d\n",
                  nb, nb);
    EXPECT_NE(out.find(axis1), std::string::npos) << out;
    void *data = nullptr;
    // Addresses differ between processes, so they are compared only on the process that printed
    // them. The first label shows the local block, the second the grid record.
    ASSERT_EQ(KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &data), 0);
    EXPECT_EQ(address_on(out, "subgrid address     :  "), reinterpret_cast<uintptr_t>(data));
    EXPECT_EQ(address_on(out, "  address           :  "), reinterpret_cast<uintptr_t>(
                                                              static_cast<VRENK_descriptor_p>(a)
                                                                  ->procgrid_descriptor));
  } else {
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(KOV_free(&a), 0);
}

// An extent above 9999 takes the wide line, for that axis only; an array
// held whole by one process shows where its blocks start.
TEST(Describe, WideLineForLargeExtent) {
  int extents[] = {10000, 2}, local[] = {1, 1};
  KOV_array_t a = nullptr;
  // Both axes are local and no start is given, so process 0 holds the whole array and its subgrid
  // sizes equal the extents. The element count is 10000 * 2 = 20000.
  ASSERT_EQ(KOV_declare(&a, 2, extents, KOV_TYPE_INT4, local, KOV_USE_MALLOC), 0);
  const std::string out = printed([&] { EXPECT_EQ(KOV_describe(a, 0), 0); });
  if (printer()) {
    EXPECT_NE(out.find("  element type        :  integer\n"
                       "  storage             :  column major\n"),
              std::string::npos);
    EXPECT_NE(out.find("  number of elements  :  20000\n"
                       "  extents             :  [ 10000  2 ]\n"
                       "  local array pcoor   :  [ 0  0 ]\n"
                       "  Axis  0:\n"
                       "    extent    10000,    subgrid size    10000,    block_size    10000\n"
                       "    axis is local\n"
                       "  Axis  1:\n"
                       "    extent    2,    subgrid size    2,    block_size    2\n"
                       "    axis is local\n"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(KOV_free(&a), 0);
}

TEST(Describe, ProcessGrid) {
  int extents[] = {np(), 1};
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 2, VRENK_MAJOR_ROW, extents, 0, nullptr), 0);
  const std::string out = printed([&] { EXPECT_EQ(KOV_describe(g, 0), 0); });
  if (printer()) {
    expect_output(out, "grid.txt");
    EXPECT_EQ(address_on(out, "  address           :  "), reinterpret_cast<uintptr_t>(g));
  } else {
    EXPECT_EQ(out, "");
  }
  // The Fortran-callable twin takes the handle variable's address.
  int zero = 0, ierr = -1;
  const std::string twin = printed([&] { kov_describe_(&g, &zero, &ierr); });
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(twin, out);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST(Describe, SparseRecord) {
  int one_axis = np();
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 1, VRENK_MAJOR_COLUMN, &one_axis, 0, nullptr), 0);
  // Three entries of a 16-byte complex type need 48 bytes, which the six doubles provide. The
  // records point at one another and live on the stack, so they are good only within this test.
  int32_t rows[] = {0, 2, 4}, cols[] = {1, 3, 6};
  double values[] = {1, 2, 3, 4, 5, 6};
  Sparse_index_t index{-1, -1, 3, rows, cols, values};
  Sparse_format_t format{&index};
  Sparse_desc_t s{VRENK_MAGIC_SPARSE, KOV_SPARSE_COO, KOV_TYPE_CMPX16, 16, 5, 7, 3, 2,
                  static_cast<VRENK_procgrid_desc_p>(g), nullptr, &format};
  kovtest::Registered live(&s);
  std::string out = printed([&] { EXPECT_EQ(KOV_describe(&s, 0), 0); });
  if (printer()) {
    expect_output(out, "sparse.txt");
    // For a sparse matrix the subgrid address is that of the format record, not of the values.
    EXPECT_EQ(address_on(out, "subgrid address     :  "), reinterpret_cast<uintptr_t>(&format));
  } else {
    EXPECT_EQ(out, "");
  }
  // Every form but the coordinate one is described as unknown.
  s.stype = KOV_SPARSE_CSR;
  out = printed([&] { EXPECT_EQ(KOV_describe(&s, 0), 0); });
  if (printer()) {
    EXPECT_NE(out.find("  storage format      :  UNKNOWN\n"), std::string::npos) << out;
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

TEST(Describe, ProcessOfNoOneMeansNothingPrinted) {
  int extent = 8;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, &extent, KOV_TYPE_REAL4, nullptr, KOV_USE_MALLOC), 0);
  // np() is one past the last rank and -1 lies below the first. Here -1 selects no process, unlike
  // in VRENK_describe_existing_procgrids, where it selects all of them. The calls still return 0.
  const std::string out = printed([&] {
    EXPECT_EQ(KOV_describe(a, np()), 0);
    EXPECT_EQ(KOV_describe(a, -1), 0);
    EXPECT_EQ(KOV_describe(static_cast<VRENK_descriptor_p>(a)->procgrid_descriptor, np()), 0);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(KOV_free(&a), 0);
}

// Grid records that disagree with their BLACS grid, made by hand from a
// real np x 1 grid: transposed extents, and moved coordinates.
TEST(Describe, BlacsGridDisagreement) {
  if (np() < 2) GTEST_SKIP() << "a 1 x 1 grid has no other shape";
  int extents[] = {np(), 1};
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, extents, 0, nullptr), 0);
  auto *real = static_cast<VRENK_procgrid_desc_p>(g);
  // The warnings compare the record with what BLACS reports, so this process must have a BLACS
  // context for the grid.
  ASSERT_GE(VRENK_procgrid_icontxt(real), 0);

  // A shallow copy: it keeps the real grid's context and communicators, and only the extents and
  // coordinates are pointed at local arrays. The real record stays intact and is the one freed at
  // the end.
  VRENK_procgrid_desc_t transposed = *real;
  kovtest::Registered live_transposed(&transposed);
  // On process 0 both coordinates are 0 and stay 0 when swapped, so the extents are the only thing
  // that disagrees. The blank line expected right after the warning rules out a second one about
  // coordinates.
  int32_t flipped[] = {1, np()}, coords[] = {real->grid_coor[1], real->grid_coor[0]};
  transposed.grid_extents = flipped;
  transposed.grid_coor = coords;
  std::string out = printed([&] { EXPECT_EQ(KOV_describe(&transposed, 0), 0); });
  const std::string extents_warning =
      "  warning           :  BLACS grid extents are [ " + std::to_string(np()) + "  1 ]\n";
  if (printer()) {
    EXPECT_NE(out.find("  my_coordinates    :  [ 0  0 ]\n" + extents_warning + "\n"),
              std::string::npos)
        << out;
  }

  VRENK_procgrid_desc_t moved = *real;
  kovtest::Registered live_moved(&moved);
  // On process 0 this is (0 + 1) % np, which is 1 because the test needs at least two processes.
  // The extents stay true, so no warning about them may appear.
  int32_t elsewhere[] = {(real->grid_coor[0] + 1) % np(), 0};
  moved.grid_coor = elsewhere;
  out = printed([&] { EXPECT_EQ(KOV_describe(&moved, 0), 0); });
  if (printer()) {
    EXPECT_NE(out.find("  my_coordinates    :  [ 1  0 ]\n"
                       "  warning           :  BLACS grid coords are  [ 0  0 ]\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("extents are"), std::string::npos);
  }
  // Embedded in an array's description the warning is indented too.
  int array_extents[] = {np(), 3};
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 2, array_extents, KOV_TYPE_REAL8, nullptr, nullptr,
                                 nullptr, g, KOV_USE_MALLOC),
            0);
  // The array is lent the altered record for one description. The real grid must be back before
  // KOV_free, which gives back the array's link on its grid and would otherwise do so on the stack
  // copy.
  static_cast<VRENK_descriptor_p>(a)->procgrid_descriptor = &transposed;
  out = printed([&] { EXPECT_EQ(KOV_describe(a, 0), 0); });
  static_cast<VRENK_descriptor_p>(a)->procgrid_descriptor = real;
  if (printer()) {
    EXPECT_NE(out.find("  " + extents_warning), std::string::npos) << out;
  }
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Three hand-made grids in one list: a 2 x 3 column-major grid with a
// second communicator record, a row-major line of four and a 1 x 2 x 2 grid.
TEST(Describe, GridDump) {
  // Each table has one rank per grid position: 2 * 3 = 6, 4, and 1 * 2 * 2 = 4. None is in plain
  // rank order, so a dump that printed positions instead of the table would differ.
  int32_t ta[] = {5, 4, 3, 2, 1, 0}, tb[] = {3, 1, 2, 0}, tc[] = {3, 2, 1, 0};
  int32_t ea[] = {2, 3}, eb[] = {4}, ec[] = {1, 2, 2}, none[] = {-1, -1, -1};
  VRENK_procgrid_comminfo_t extra{}, ca{}, cb{}, cc{};
  ca.proc_table = ta;
  ca.next = &extra;
  cb.proc_table = tb;
  cc.proc_table = tc;
  // Each record's last field points to the next one, so they are built from the end: c first, then
  // b, then a as the head of the list.
  VRENK_procgrid_desc_t c{VRENK_MAGIC_PGRID, 3, VRENK_MAJOR_COLUMN, ec, none, 1, 0, &cc,
                          nullptr, {}, nullptr};
  VRENK_procgrid_desc_t b{VRENK_MAGIC_PGRID, 1, VRENK_MAJOR_ROW, eb, none, 1, 0, &cb,
                          nullptr, {}, &c};
  VRENK_procgrid_desc_t a{VRENK_MAGIC_PGRID, 2, VRENK_MAJOR_COLUMN, ea, none, 3, 0, &ca,
                          nullptr, {}, &b};
  std::string out = printed([&] { KOV_i_print_procgrid(&a, nullptr, 2); });
  // The dump names the printing process; compare as process 0.
  const std::string me = "node " + std::to_string(kovtest::world_rank()) + "\n";
  out.replace(out.find(me), me.size(), "node 0\n");
  expect_output(out, "procgrid_dump.txt");
  // Grids are numbered from 0 along the list, so Grid 1 is b.
  EXPECT_EQ(address_on(out, "  Grid  1 :\n    address                :   "),
            reinterpret_cast<uintptr_t>(&b));

  // Verbosity 0: the records' fields only.
  out = printed([&] { KOV_i_print_procgrid(&a, nullptr, 0); });
  // The three grids are still listed, but the communicator records and process tables are left
  // out.
  EXPECT_EQ(kovtest::count(out, "  Grid  "), 3);
  EXPECT_EQ(out.find("comminfo addr"), std::string::npos);
  EXPECT_EQ(out.find("proc_table"), std::string::npos);
}

TEST(Describe, DumpOfTheRegistryOnOneOrEveryProcess) {
  int extents[] = {np()};
  KOV_pgrid_t g = nullptr;
  ASSERT_EQ(KOV_set_process_grid(&g, 1, VRENK_MAJOR_ROW, extents, 0, nullptr), 0);
  const std::string header = "\nInternal KOV process grids on node " +
                             std::to_string(kovtest::world_rank()) + "\n\n  Grid  0 :\n";
  // The first argument picks the printing process, here 0. The next call passes -1, and each
  // process then prints under its own node number.
  std::string out = printed([] { VRENK_describe_existing_procgrids(0, 1); });
  if (printer()) {
    EXPECT_EQ(out.rfind(header, 0), 0u) << out;
  } else {
    EXPECT_EQ(out, "");
  }
  out = printed([] { VRENK_describe_existing_procgrids(-1, 0); });
  EXPECT_EQ(out.rfind(header, 0), 0u) << out;
  // Compared with the registry's own count instead of 1, so other grids the library holds at this
  // point do no harm.
  EXPECT_EQ(kovtest::count(out, "  Grid  "), VRENK_procgrid_count());
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// In a German message locale, a catalogue text of the element count
// written with %d has conversions other than the built-in text's, so the
// English text prints; a matching translation is used.
TEST(Describe, CatalogueTextsMustKeepTheWideCount) {
  // The library is stopped first so that the next KOV_init starts with the new locale and
  // catalogue path. In NLSPATH, %N is replaced by the catalogue's name.
  ASSERT_EQ(KOV_exit(), 0);
  setenv("NLSPATH", KOV_DESCRIBE_CATALOG_DIR "/%N.cat", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ASSERT_EQ(KOV_init(), 0);
  int extent = 7;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, &extent, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  const std::string out = printed([&] { EXPECT_EQ(KOV_describe(a, 0), 0); });
  if (printer()) {
    // The German heading proves that the catalogue was found. The English count line below it is
    // therefore a rejected translation and not a missing catalogue.
    EXPECT_NE(out.find("Feld auf Knoten 0\n"), std::string::npos) << out;
    // A %d would read an int where a 64-bit count is passed, which is undefined in a variable
    // argument list, so the translation may not be used.
    EXPECT_NE(out.find("  number of elements  :  7\n"), std::string::npos) << out;
  }
  EXPECT_EQ(KOV_free(&a), 0);
  ASSERT_EQ(KOV_exit(), 0);
  unsetenv("NLSPATH");
  unsetenv("LC_ALL");
  // Started again with the old environment, because tests that run later and the final TearDown
  // expect a running library.
  ASSERT_EQ(KOV_init(), 0);
}

}  // namespace
