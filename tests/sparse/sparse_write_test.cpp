// Writing and listing sparse matrices: round trips of the four forms and
// four types through both entry points, the exact text of small files, a
// write in another form, the listing of a block matrix, whole names, and
// the write failures of a full device.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "sparse_file_support.h"

namespace {

using spf::Entry;

// Writes matrices made by coo_matrix to files or standard output and checks the exact text or the
// entries read back. in_form turns such a matrix into another storage form first. write_file and
// read_file choose the entry by base: the C entry (1) uses 0-based indices in the text, the twin
// (0) 1-based ones, so a round trip needs the same base both ways or the indices shift by one. The
// calls involve all processes and must run in the same order on each.
int read_file(KOV_array_t *A, int stype, int m, int n, int nnz, int type, const std::string &file,
              int base) {
  if (base == 1)
    return KOV_read_sparse(A, static_cast<KOV_sparse_storage_t>(stype), m, n, nnz,
                           static_cast<KOV_data_type>(type), file.c_str(), "ascii");
  int ierr = -1;
  kov_read_sparse_(A, &stype, &m, &n, &nnz, &type, file.data(), "ascii", &ierr, file.size(), 5);
  return ierr;
}

int write_file(KOV_array_t A, int stype, const std::string &file, int base,
               const std::string &format = "ascii") {
  if (base == 1)
    return KOV_write_sparse(A, static_cast<KOV_sparse_storage_t>(stype), file.c_str(), format.c_str());
  // Starts at -1, so that a call that leaves ierr unset does not look like success. The handle too
  // goes by address, and the text lengths come last.
  int ierr = -1;
  kov_write_sparse_(&A, &stype, file.data(), format.data(), &ierr, file.size(), format.size());
  return ierr;
}

// A COO matrix from a whole list of entries, values of full precision.
KOV_array_t coo_matrix(int type, int m, int n, const std::vector<std::pair<int, int>> &at) {
  // A static initialiser runs once, however many matrices are made.
  static const int started = KOV_init();  // the internal declaration does not start the library
  (void)started;
  const int nnz = static_cast<int>(at.size()), size = spf::element_size(type);
  std::vector<int32_t> rows(nnz), cols(nnz);
  std::vector<unsigned char> values(static_cast<size_t>(nnz) * size);
  for (int k = 0; k < nnz; ++k) {
    rows[k] = at[k].first;
    cols[k] = at[k].second;
    // Neither part is ever zero, and both use the full digits of a double, so lost digits show.
    // The imaginary part is some 1e-7 in size, which tries the exponent as well.
    const double a = std::sin(k + 1.0) / 3.0, b = std::cos(k + 0.5) * 1e-7;
    unsigned char *e = values.data() + static_cast<size_t>(k) * size;
    if (type == KOV_TYPE_REAL4) { const float v = static_cast<float>(a); std::memcpy(e, &v, 4); }
    if (type == KOV_TYPE_REAL8) std::memcpy(e, &a, 8);
    if (type == KOV_TYPE_CMPX8) {
      const std::complex<float> v(static_cast<float>(a), static_cast<float>(b));
      std::memcpy(e, &v, 8);
    }
    if (type == KOV_TYPE_CMPX16) {
      const std::complex<double> v(a, b);
      std::memcpy(e, &v, 16);
    }
  }
  sparse_index_record r{m, n, nnz, rows.data(), cols.data(), values.data()};
  KOV_array_t A = nullptr;
  EXPECT_EQ(KOV_i_declare_rep_coo(&A, type, &r), 0);
  return A;
}

// A 7 x 5 pattern with blocks, a lone entry and an empty row.
const std::vector<std::pair<int, int>> kPattern = {
    {0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 3}, {3, 3}, {2, 4}, {3, 4}, {5, 2}, {6, 0}, {6, 4}};

// Takes over coo: it is handed back itself or freed after the conversion, so the caller frees just
// the result. The zero counts and null pointers leave the block partition to the conversion.
KOV_array_t in_form(KOV_array_t coo, int stype) {
  if (stype == KOV_SPARSE_COO) return coo;
  KOV_array_t B = nullptr;
  EXPECT_EQ(KOV_convert_sparse(coo, &B, stype, 0, 0, nullptr, nullptr), 0);
  KOV_free_sparse(&coo);
  return B;
}

TEST(SparseWrite, RoundTripsOfEveryFormAndType) {
  spf::Folder dir;
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16})
    for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_VBR, KOV_SPARSE_CSC})
      for (int base : {1, 0}) {
        SCOPED_TRACE(std::to_string(type) + " form " + std::to_string(stype) + " base " +
                     std::to_string(base));
        KOV_array_t A = in_form(coo_matrix(type, 7, 5, kPattern), stype);
        // Taken from the matrix, since the block form counts the zeros it stores and can exceed
        // the 11 entries, and the reader refuses a count that differs from the file's.
        const int nnz = static_cast<Sparse_desc_p>(A)->nnz;
        const std::string file = dir / "rt";
        ASSERT_TRUE(spf::everywhere(write_file(A, stype, file, base) == 0));
        KOV_array_t B = nullptr;
        ASSERT_TRUE(spf::everywhere(read_file(&B, stype, 7, 5, nnz, type, file, base) == 0));
        EXPECT_EQ(static_cast<Sparse_desc_p>(B)->stype, stype);
        // Bit for bit: 17 significant digits recover a double, 9 a float.
        EXPECT_EQ(spf::entries(B), spf::entries(A));
        KOV_free_sparse(&A);
        KOV_free_sparse(&B);
      }
}

TEST(SparseWrite, TextOfSmallFiles) {
  spf::Folder dir;
  const std::vector<std::pair<int, int>> at = {{0, 0}, {2, 1}};
  KOV_array_t A = coo_matrix(KOV_TYPE_REAL8, 3, 2, at);
  ASSERT_EQ(write_file(A, KOV_SPARSE_COO, dir / "coo", 1), 0);
  char v0[64], v1[64];
  // One digit before the point and 16 after it make 17. Width 23 leaves a place for the sign,
  // hence the extra blank before a positive number.
  std::snprintf(v0, sizeof v0, "%23.16e", std::sin(1.0) / 3.0);
  std::snprintf(v1, sizeof v1, "%23.16e", std::sin(2.0) / 3.0);
  EXPECT_EQ(spf::get(dir / "coo"), std::string("%% KOV_SPARSE_COO matrix double precision real \n") +
                                       "3 2 2\n0 0  " + v0 + " \n2 1  " + v1 + " \n");
  // Pins the digits themselves, since the expected text above is built from v0.
  EXPECT_EQ(std::string(v0), " 2.8049032826929882e-01");
  // From the twin, in compressed rows: 1-based pointers and columns.
  ASSERT_EQ(write_file(A, KOV_SPARSE_CSR, dir / "csr", 0), 0);
  // The 0-based pointers 0 1 1 2 become 1 2 2 3, the repeated 2 marking the empty row 1; columns 0
  // and 1 become 1 and 2.
  EXPECT_EQ(spf::get(dir / "csr"), std::string("%% KOV_SPARSE_CSR matrix double precision real \n") +
                                       "3 2 2\n1 2 2 3 \n1 2 \n" + v0 + " " + v1 + " \n");
  EXPECT_EQ(static_cast<Sparse_desc_p>(A)->stype, KOV_SPARSE_COO);
  KOV_free_sparse(&A);
  KOV_array_t C = coo_matrix(KOV_TYPE_CMPX8, 2, 2, {{1, 1}});
  ASSERT_EQ(write_file(C, KOV_SPARSE_COO, dir / "c8", 1), 0);
  char re[32], im[32];
  // Rounded to float first, because the matrix holds floats and it is their digits that are
  // printed; printf takes them as double.
  std::snprintf(re, sizeof re, "%15.8e", static_cast<double>(static_cast<float>(std::sin(1.0) / 3.0)));
  std::snprintf(im, sizeof im, "%15.8e", static_cast<double>(static_cast<float>(std::cos(0.5) * 1e-7)));
  EXPECT_EQ(spf::get(dir / "c8"), std::string("%% KOV_SPARSE_COO matrix single precision complex \n") +
                                      "2 2 1\n1 1  " + re + " " + im + " \n");
  KOV_free_sparse(&C);
}

TEST(SparseWrite, AnotherFormIsWrittenFromACopy) {
  spf::Folder dir;
  KOV_array_t A = coo_matrix(KOV_TYPE_REAL8, 7, 5, kPattern);
  const std::vector<Entry> before = spf::entries(A);
  ASSERT_EQ(write_file(A, KOV_SPARSE_CSR, dir / "csr", 1), 0);
  KOV_array_t B = nullptr;
  ASSERT_EQ(read_file(&B, KOV_SPARSE_CSR, 7, 5, 11, KOV_TYPE_REAL8, dir / "csr", 1), 0);
  EXPECT_EQ(static_cast<Sparse_desc_p>(B)->stype, KOV_SPARSE_CSR);
  KOV_free_sparse(&B);
  // A block partition found by the conversion: the count line tells the
  // stored values.
  ASSERT_EQ(write_file(A, KOV_SPARSE_VBR, dir / "vbr", 1), 0);
  const std::string text = spf::get(dir / "vbr");
  int m = 0, n = 0, nnz = 0, mb = 0, nb = 0, nnzb = 0;
  // The first line is the comment, so the six counts begin after its line feed.
  const size_t eol = text.find('\n');
  ASSERT_EQ(std::sscanf(text.c_str() + eol + 1, "%d %d %d %d %d %d", &m, &n, &nnz, &mb, &nb, &nnzb), 6);
  EXPECT_EQ(m, 7);
  EXPECT_EQ(n, 5);
  EXPECT_GT(mb, 1);
  // nnz comes from the file's own count line, as the stored zeros can bring it above 11.
  ASSERT_EQ(read_file(&B, KOV_SPARSE_VBR, 7, 5, nnz, KOV_TYPE_REAL8, dir / "vbr", 1), 0);
  EXPECT_EQ(static_cast<Sparse_desc_p>(B)->stype, KOV_SPARSE_VBR);
  // The block matrix holds every entry, and zeros besides.
  long found = 0;
  // Each place occurs once in the pattern, so 11 matches mean that each entry came back.
  for (const Entry &e : spf::entries(B))
    for (const Entry &f : before) found += e == f;
  EXPECT_EQ(found, 11);
  KOV_free_sparse(&B);
  EXPECT_EQ(static_cast<Sparse_desc_p>(A)->stype, KOV_SPARSE_COO);
  EXPECT_EQ(spf::entries(A), before);
  KOV_free_sparse(&A);
}

// Standard output of the I/O process while f runs, as text on every process.
template <class F>
std::string listing(const spf::Folder &dir, F &&f) {
  const std::string file = dir / "stdout";
  int saved = -1;
  // Text still buffered belongs to the old output and must leave before descriptor 1 changes.
  std::fflush(stdout);
  if (spf::rank() == 0) {
    saved = dup(1);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    // Descriptor 1 now refers to the file, so fd is no longer needed; saved keeps the way back.
    close(fd);
  }
  // Runs on all processes, not just the one that prints. A failing EXPECT inside f also prints to
  // standard output, so on process 0 its message would land in the listing.
  f();
  // Must come before descriptor 1 is restored, or buffered lines would go to the old output and
  // miss the file.
  std::fflush(stdout);
  if (spf::rank() == 0) {
    dup2(saved, 1);
    close(saved);
  }
  // Process 0 gets here only after its flush, so the others read a complete file.
  MPI_Barrier(MPI_COMM_WORLD);
  return spf::get(file);
}

TEST(SparsePrint, ListingLines) {
  spf::Folder dir;
  KOV_array_t A = coo_matrix(KOV_TYPE_REAL8, 3, 2, {{0, 0}, {2, 1}});
  std::string text = listing(dir, [&] { EXPECT_EQ(KOV_print_sparse(A), 0); });
  char v0[64], v1[64];
  std::snprintf(v0, sizeof v0, "%lf", std::sin(1.0) / 3.0);
  std::snprintf(v1, sizeof v1, "%lf", std::sin(2.0) / 3.0);
  EXPECT_EQ(text, std::string("3 2 2\n(0,0)  ") + v0 + " \n(2,1)  " + v1 + " \n");
  text = listing(dir, [&] {
    int ierr = -1;
    kov_print_sparse_(&A, &ierr);
    EXPECT_EQ(ierr, 0);
  });
  // The twin counts from 1, so (2,1) is listed as (3,2).
  EXPECT_EQ(text, std::string("3 2 2\n(1,1)  ") + v0 + " \n(3,2)  " + v1 + " \n");
  KOV_free_sparse(&A);
  // Every value of every stored block has a line, zeros included.
  KOV_array_t V = nullptr, W = coo_matrix(KOV_TYPE_CMPX16, 7, 5, kPattern);
  // Rows split into 4 and 3, columns into 2 and 3. Each of the four blocks has an entry, so 4 * 2
  // + 4 * 3 + 3 * 2 + 3 * 3 = 35 values are stored, 24 of them zeros.
  int rpntr[3] = {0, 4, 7}, cpntr[3] = {0, 2, 5};
  ASSERT_EQ(KOV_convert_sparse(W, &V, KOV_SPARSE_VBR, 2, 2, rpntr, cpntr), 0);
  KOV_free_sparse(&W);
  const int nnz = static_cast<Sparse_desc_p>(V)->nnz;
  EXPECT_GT(nnz, 11);
  text = listing(dir, [&] { EXPECT_EQ(KOV_print_sparse(V), 0); });
  // One line for the counts and one for each stored value.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + nnz);
  // Only a filled-in zero prints like this: the smallest real part among the entries is sin(3) /
  // 3, about 0.047.
  EXPECT_NE(text.find("   ( 0.000000 , 0.000000 ) \n"), std::string::npos);
  KOV_free_sparse(&V);
  // One expected text serves both forms, since (0,0) and (2,1) come in the same order by rows and
  // by columns.
  for (int stype : {KOV_SPARSE_CSR, KOV_SPARSE_CSC}) {
    KOV_array_t B = in_form(coo_matrix(KOV_TYPE_REAL4, 3, 2, {{0, 0}, {2, 1}}), stype);
    char f0[64], f1[64];
    std::snprintf(f0, sizeof f0, "%f", static_cast<double>(static_cast<float>(std::sin(1.0) / 3.0)));
    std::snprintf(f1, sizeof f1, "%f", static_cast<double>(static_cast<float>(std::sin(2.0) / 3.0)));
    text = listing(dir, [&] { EXPECT_EQ(KOV_print_sparse(B), 0); });
    EXPECT_EQ(text, std::string("3 2 2\n(0,0)  ") + f0 + " \n(2,1)  " + f1 + " \n");
    KOV_free_sparse(&B);
  }
}

TEST(SparseWrite, NamesFormatsAndFailures) {
  spf::Folder dir;
  KOV_array_t A = coo_matrix(KOV_TYPE_REAL8, 7, 5, kPattern);
  // A writer that cut the names below at the first blank would overwrite this file.
  spf::put(dir / "my", "keep me");
  ASSERT_TRUE(spf::everywhere(write_file(A, KOV_SPARSE_COO, dir / "my matrix.txt", 1) == 0));
  // The blanks lie within the length passed to the twin, which has to drop them: the file is
  // looked for below without them.
  std::string padded = dir / "my matrix 2";
  padded += std::string(30, ' ');
  ASSERT_TRUE(spf::everywhere(write_file(A, KOV_SPARSE_CSR, padded, 0) == 0));
  EXPECT_EQ(spf::get(dir / "my"), "keep me");
  EXPECT_NE(spf::get(dir / "my matrix.txt"), "<missing>");
  EXPECT_NE(spf::get(dir / "my matrix 2"), "<missing>");
  KOV_array_t B = nullptr;
  ASSERT_EQ(read_file(&B, KOV_SPARSE_COO, 7, 5, 11, KOV_TYPE_REAL8, dir / "my matrix.txt", 1), 0);
  EXPECT_EQ(spf::entries(B), spf::entries(A));
  KOV_free_sparse(&B);
  // Refusals open no file.
  EXPECT_TRUE(spf::everywhere(write_file(A, KOV_SPARSE_COO, dir / "bin", 1, "binary") == KOV_ERR_IO_FORMAT));
  EXPECT_TRUE(spf::everywhere(write_file(A, 7, dir / "bad", 1) == KOV_ERR_SPARSE_FORMAT));
  EXPECT_TRUE(spf::everywhere(write_file(A, KOV_SPARSE_COO, dir / std::string(5000, 'x'), 0) ==
                              KOV_ERR_IO_FILENAME));
  EXPECT_EQ(spf::get(dir / "bin"), "<missing>");
  EXPECT_EQ(spf::get(dir / "bad"), "<missing>");
  // The writer does not create folders. The failed open must be the answer on each process, not
  // just on one that opens the file.
  EXPECT_TRUE(spf::everywhere(write_file(A, KOV_SPARSE_COO, dir / "no/such/folder", 1) == KOV_ERR_FILE_OPEN));
  // The full device takes the open but not the writes.
  for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_VBR, KOV_SPARSE_CSC})
    for (int base : {1, 0})
      EXPECT_TRUE(spf::everywhere(write_file(A, stype, "/dev/full", base) == KOV_ERR_FILE_READ));
  KOV_free_sparse(&A);
}

}  // namespace
