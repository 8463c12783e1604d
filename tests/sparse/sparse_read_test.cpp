// Reading sparse matrix files: the header lines both entry points accept
// or refuse, the dealing out of coordinate entries in packets (counted
// through the MPI profiling interface), and hostile files in one table:
// each answers its code on every process, builds no matrix and leaves no
// file open.
#include <gtest/gtest.h>
#include <mpi.h>

#include <string>
#include <vector>

#include "mpi_counters.h"
#include "sparse_file_support.h"

namespace {

using spf::Entry;
using spf::entry;

// Writes matrix files from strings, reads them through one of the two entry points and checks the
// return code together with the entries, or the null handle, that come back. read_file hides the
// two calling conventions, so a table row can choose its entry by base. Reading involves all
// processes, so each runs the same calls in the same order, and a matrix that was built is freed
// before its handle serves again.
struct Read {
  int code;
  KOV_array_t A = nullptr;
  ~Read() {
    if (A) KOV_free_sparse(&A);
  }
};

// Reads through the C entry (base 1) or the twin (base 0).
int read_file(KOV_array_t *A, int stype, int m, int n, int nnz, int type, const std::string &file,
              int base, const std::string &format = "ascii") {
  // base names the entry, not the numbering in the file: the C entry (1) reads 0-based indices,
  // the twin (0) 1-based ones.
  if (base == 1)
    return KOV_read_sparse(A, static_cast<KOV_sparse_storage_t>(stype), m, n, nnz,
                           static_cast<KOV_data_type>(type), file.c_str(), format.c_str());
  // -1, so that a call that leaves ierr unset does not look like success. Arguments go by address
  // and the text lengths last, by value, as Fortran compilers pass them.
  int ierr = -1;
  kov_read_sparse_(A, &stype, &m, &n, &nnz, &type, file.data(), format.data(), &ierr, file.size(),
                   format.size());
  return ierr;
}

const std::vector<Entry> kThree = {entry(0, 0, 1.5), entry(1, 2, -2.0), entry(2, 1, 3.25),
                                   entry(2, 2, 4.0)};

TEST(SparseRead, BannerCommentsAndBlankLineThroughTheTwin) {
  spf::Folder dir;
  const std::string body = "3 3 4\n1 1 1.5\n2 3 -2.0\n3 2 3.25\n3 3 4.0\n";
  spf::put(dir / "mm", "%%MatrixMarket matrix coordinate real general\n% a comment\n%\n\n" + body);
  KOV_array_t A = nullptr;
  ASSERT_EQ(read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8, dir / "mm", 0), 0);
  EXPECT_EQ(spf::entries(A), kThree);
  KOV_free_sparse(&A);
  // The C entry takes the banner for a comment line.
  spf::put(dir / "c", "%%MatrixMarket matrix coordinate real symmetric\n\n3 3 4\n0 0 1.5\n"
                      "1 2 -2.0\n2 1 3.25\n2 2 4.0\n");
  // The twin refuses the word symmetric with 502; through this entry it has no effect.
  ASSERT_EQ(read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8, dir / "c", 1), 0);
  EXPECT_EQ(spf::entries(A), kThree);
  KOV_free_sparse(&A);
}

// Header cases of the twin (base 0) and the C entry (base 1), with the
// 1-based or 0-based body they need.
struct HeaderCase {
  const char *what;
  std::string head;
  // nnz is the argument of the call. The count line of both bodies says 4, so 5 or 0 is answered
  // with 14.
  int base, nnz, code;
  std::string format = "ascii";
};

TEST(SparseRead, HeaderLinesAndArguments) {
  spf::Folder dir;
  const std::string one = "3 3 4\n1 1 1.5\n2 3 -2.0\n3 2 3.25\n3 3 4.0\n";
  const std::string zero = "3 3 4\n0 0 1.5\n1 2 -2.0\n2 1 3.25\n2 2 4.0\n";
  // The twin judges a %%MatrixMarket line only when four words follow; with three it passes as a
  // comment. A line of fewer than three integers is skipped too, so the count line is the first
  // that starts with three. Of the format the first five letters matter, in either case: asciiz
  // passes, asci does not.
  const std::vector<HeaderCase> cases = {
      {"capitals are lower-cased", "%%MatrixMarket Matrix COORDINATE Real GENERAL\n", 0, 4, 0},
      {"complex is accepted", "%%MatrixMarket matrix coordinate complex general extra\n", 0, 4, 0},
      {"symmetric", "%%MatrixMarket matrix coordinate real symmetric\n", 0, 4, 502},
      {"array", "%%MatrixMarket matrix array real general\n", 0, 4, 502},
      {"pattern", "%%MatrixMarket matrix coordinate pattern general\n", 0, 4, 502},
      {"three words are a comment", "%%MatrixMarket matrix coordinate real\n", 0, 4, 0},
      {"two integers are a comment", "1 2\n", 0, 4, 0},
      {"two integers, C entry", "1 2\n", 1, 4, 0},
      {"count line differs", "", 1, 5, 14},
      {"count line differs, twin", "", 0, 5, 14},
      {"ASCII", "", 1, 4, 0, "ASCII"},
      {"a longer word", "", 1, 4, 0, "asciiz text"},
      {"binary", "", 1, 4, 502, "binary"},
      {"four letters", "", 1, 4, 502, "asci"},
      {"no entries", "", 1, 0, 14},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "h";
    spf::put(file, c.head + (c.base == 0 ? one : zero));
    KOV_array_t A = nullptr;
    const int rc = read_file(&A, KOV_SPARSE_COO, 3, 3, c.nnz, KOV_TYPE_REAL8, file, c.base, c.format);
    EXPECT_TRUE(spf::everywhere(rc == c.code)) << rc;
    if (c.code == 0) {
      EXPECT_EQ(spf::entries(A), kThree);
    } else {
      EXPECT_EQ(A, nullptr);
    }
    if (A) KOV_free_sparse(&A);
  }
}

TEST(SparseRead, EmptyFileAndMissingFile) {
  spf::Folder dir;
  spf::put(dir / "empty", "");
  for (int base : {0, 1}) {
    KOV_array_t A = nullptr;
    EXPECT_TRUE(spf::everywhere(read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8,
                                          dir / "empty", base) == KOV_ERR_EOF));
    // Nothing was written under this name; a missing file is told apart from an empty one by its
    // code.
    EXPECT_TRUE(spf::everywhere(read_file(&A, KOV_SPARSE_CSR, 3, 3, 4, KOV_TYPE_REAL8,
                                          dir / "none", base) == KOV_ERR_FILE_OPEN));
    EXPECT_EQ(A, nullptr);
  }
}

// 20000 index-valued entries: each process holds a run of consecutive
// entries of the file; the I/O process sends each other process one full
// packet while reading and the last one after the last entry.
TEST(SparseRead, CoordinateEntriesAreDealtOutInPackets) {
  spf::Folder dir;
  // The entries run down the columns, k = 201 lying at (1, 1), so file order is not row order and
  // a reader that sorted them by rows would show.
  const int m = 200, n = 200, nnz = 20000;
  std::string text = "% entries k at (k mod 200, k / 200) with value k\n200 200 20000\n";
  for (int k = 0; k < nnz; ++k)
    text += std::to_string(k % m) + " " + std::to_string(k / m) + " " + std::to_string(k) + "\n";
  spf::put(dir / "big", text);
  // Log and counter are set just before the read and switched off just after it, so that sends of
  // other calls stay out.
  kovtest::sent_to.clear();
  kovtest::log_sends = true;
  kovtest::watch_tag = 1002;
  kovtest::watched = 0;
  KOV_array_t A = nullptr;
  const int rc = read_file(&A, KOV_SPARSE_COO, m, n, nnz, KOV_TYPE_REAL8, dir / "big", 1);
  kovtest::log_sends = false;
  kovtest::watch_tag = -1;
  ASSERT_TRUE(spf::everywhere(rc == 0));
  // Blocks of ceil(nnz / P): with three processes b is 6667, and the last one holds 20000 - 13334
  // = 6666.
  const int P = spf::procs(), r = spf::rank(), b = (nnz + P - 1) / P;
  const spdescCOO *coo = static_cast<const spdescCOO *>(static_cast<Sparse_desc_p>(A)->data);
  const Sparse_index_t *l = coo->local;
  // The clamps keep the count from going negative when a process would start beyond the last
  // entry.
  const int first = std::min(nnz, r * b), count = std::min(nnz, first + b) - first;
  ASSERT_EQ(l->nnz, count);
  // Counted rather than asserted one by one, as a shifted run would report thousands of failures.
  long wrong = 0;
  for (int e = 0; e < count; ++e) {
    const int k = first + e;
    wrong += l->index1[e] != k % m || l->index2[e] != k / m ||
             static_cast<const double *>(l->values)[e] != k;
  }
  EXPECT_EQ(wrong, 0);
  // The order is worked out for four processes and seen on the sending one. It keeps its own 5000
  // entries, so 0 is not among the receivers.
  if (P == 4 && r == 0) {
    // 5000 entries each: at 16 bytes a packet holds 3840, so one full
    // packet goes to 1, 2 and 3 in turn during the reading, then the last
    // ones of 1160 entries; each packet follows its header.
    const std::vector<int> order = {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3};
    // Other sends may follow in the log, hence not an equality; the check also keeps begin() + 12
    // in range.
    ASSERT_GE(kovtest::sent_to.size(), order.size());
    EXPECT_EQ(std::vector<int>(kovtest::sent_to.begin(), kovtest::sent_to.begin() + 12), order);
    EXPECT_EQ(kovtest::watched, 6);
  }
  KOV_free_sparse(&A);
}

// m, n and nnz go to the call and agree with the count line where the text has a full one, so that
// the refusal comes from the spoilt part and not from differing counts (14).
struct Hostile {
  const char *what;
  int stype, m, n, nnz;
  std::string text;
  int code;
  int base = 1;
};

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(SparseRead, HostileFiles) {
  spf::Folder dir;
  // The counts are m, n, nnz, mb, nb, nnzb: two 2 x 2 blocks on the diagonal. A sound body would
  // have rows 0 2 4, columns 0 2 4, block pointers 0 1 2, block columns 0 1, value offsets 0 4 8
  // and eight values; each case with this head spoils one number.
  const std::string vbr_head = "4 4 8 2 2 2\n";
  // 274 answers numbers that do not make a matrix, 505 text where a number should stand, 110 a
  // file that ends too early. CSR pointers for three rows and three entries must start at 0, end
  // at 3 and never fall, so 0 1 4 3 fails although its last one is right. A line of one long word
  // is skipped like a comment and the file then ends without counts, hence 110; a banner whose
  // last word is long is still judged as a banner, hence 502.
  const std::vector<Hostile> cases = {
      {"decreasing CSR pointers", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n0 2 1 3\n0 1 2\n1 2 3\n", 274},
      {"first CSR pointer not 0", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n1 1 2 3\n0 1 2\n1 2 3\n", 274},
      {"last CSR pointer not nnz", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n0 1 2 2\n0 1 2\n1 2 3\n", 274},
      {"CSR pointer above nnz", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n0 1 4 3\n0 1 2\n1 2 3\n", 274},
      {"decreasing CSC pointers", KOV_SPARSE_CSC, 3, 3, 3, "3 3 3\n0 2 1 3\n0 1 2\n1 2 3\n", 274},
      {"CSR column outside", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n0 1 2 3\n0 3 2\n1 2 3\n", 274},
      {"negative VBR counts", KOV_SPARSE_VBR, 4, 4, 8, "4 4 8 -1 2 2\n0 2 4\n", 274},
      {"negative VBR blocks", KOV_SPARSE_VBR, 4, 4, 8, "4 4 8 2 2 -5\n0 2 4\n", 274},
      {"rpntr not ending at m", KOV_SPARSE_VBR, 4, 4, 8,
       vbr_head + "0 2 3\n0 2 4\n0 1 2\n0 1\n0 4 8\n1 2 3 4 5 6 7 8\n", 274},
      {"cpntr not ending at n", KOV_SPARSE_VBR, 4, 4, 8,
       vbr_head + "0 2 4\n0 2 5\n0 1 2\n0 1\n0 4 8\n1 2 3 4 5 6 7 8\n", 274},
      {"indx steps not block areas", KOV_SPARSE_VBR, 4, 4, 8,
       vbr_head + "0 2 4\n0 2 4\n0 1 2\n0 1\n0 3 8\n1 2 3 4 5 6 7 8\n", 274},
      {"bpntr not ending at nnzb", KOV_SPARSE_VBR, 4, 4, 8,
       vbr_head + "0 2 4\n0 2 4\n0 1 1\n0 1\n0 4 8\n1 2 3 4 5 6 7 8\n", 274},
      {"COO row outside", KOV_SPARSE_COO, 3, 3, 2, "3 3 2\n0 0 1.0\n3 0 2.0\n", 274},
      {"1-based file through C", KOV_SPARSE_COO, 3, 3, 1, "3 3 1\n3 3 1.0\n", 274},
      {"a word for a value", KOV_SPARSE_COO, 3, 3, 2, "3 3 2\n0 0 1.0\n1 1 abc\n", 505},
      {"a word for an index", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n0 1 x 3\n0 1 2\n1 2 3\n", 505},
      {"a word in the count line", KOV_SPARSE_COO, 3, 3, 2, "3 3 2x\n0 0 1.0\n1 1 2\n", 505},
      {"a long first word", KOV_SPARSE_COO, 3, 3, 2, repeat('x', 5000) + "\n", 110},
      {"a long first word, twin", KOV_SPARSE_COO, 3, 3, 2,
       "%%MatrixMarket" + repeat('x', 5000) + " matrix coordinate real general\n", 110, 0},
      {"a long banner word, twin", KOV_SPARSE_COO, 3, 3, 2,
       "%%MatrixMarket matrix coordinate real " + repeat('y', 5000) + "\n", 502, 0},
      {"ends inside the body", KOV_SPARSE_COO, 3, 3, 2, "3 3 2\n0 0 1.0\n1 1\n", 110},
      {"ends inside the CSR values", KOV_SPARSE_CSR, 3, 3, 3, "3 3 3\n0 1 2 3\n0 1 2\n1 2\n", 110},
      {"ends inside the count line", KOV_SPARSE_COO, 3, 3, 2, "3 3 2 ", 110},
  };
  for (const Hostile &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "bad";
    spf::put(file, c.text);
    // Taken anew for each case, so a file left open on an error path points to the case that did
    // it.
    const int before = spf::open_files();
    KOV_array_t A = nullptr;
    const int rc = read_file(&A, c.stype, c.m, c.n, c.nnz, KOV_TYPE_REAL8, file, c.base);
    EXPECT_TRUE(spf::everywhere(rc == c.code)) << rc;
    EXPECT_EQ(A, nullptr);
    EXPECT_EQ(spf::open_files(), before);
    if (A) KOV_free_sparse(&A);
  }
}

// A comment line longer than the part of a line that is judged, whose
// tail begins with three integers, is skipped whole.
TEST(SparseRead, LongCommentLineIsSkippedWhole) {
  spf::Folder dir;
  // 1 + 1022 characters precede the integers. A reader that took 1023 characters for the whole
  // line would find 1 1 1 at the start of the next and use it as the counts. With the 21
  // characters of the tail the line has 1044.
  const std::string comment = "%" + repeat('c', 1022) + "1 1 1 and more words\n";
  ASSERT_EQ(comment.size(), 1044u);
  const std::string longer = "%" + repeat('c', 1100) + "\n";
  spf::put(dir / "long", comment + longer + "3 3 4\n0 0 1.5\n1 2 -2.0\n2 1 3.25\n2 2 4.0\n");
  KOV_array_t A = nullptr;
  ASSERT_TRUE(spf::everywhere(
      read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8, dir / "long", 1) == 0));
  EXPECT_EQ(spf::entries(A), kThree);
  KOV_free_sparse(&A);
}

TEST(SparseRead, WholeNames) {
  spf::Folder dir;
  spf::put(dir / "my matrix.txt", "3 3 4\n0 0 1.5\n1 2 -2.0\n2 1 3.25\n2 2 4.0\n");
  // The file a reader would open if it cut the name at the first blank; its text could not be read
  // as a matrix.
  spf::put(dir / "my", "not a matrix");
  KOV_array_t A = nullptr;
  ASSERT_TRUE(spf::everywhere(
      read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8, dir / "my matrix.txt", 1) == 0));
  EXPECT_EQ(spf::entries(A), kThree);
  KOV_free_sparse(&A);
  // The twin: trailing blanks within the hidden length are no part of it.
  spf::put(dir / "my matrix1", "3 3 4\n1 1 1.5\n2 3 -2.0\n3 2 3.25\n3 3 4.0\n");
  std::string padded = dir / "my matrix1";
  padded += repeat(' ', 40);
  ASSERT_TRUE(spf::everywhere(
      read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8, padded, 0) == 0));
  EXPECT_EQ(spf::entries(A), kThree);
  KOV_free_sparse(&A);
  // A name too long for the buffer, from either entry.
  const std::string huge = dir / repeat('n', 5000);
  for (int base : {0, 1})
    EXPECT_TRUE(spf::everywhere(read_file(&A, KOV_SPARSE_COO, 3, 3, 4, KOV_TYPE_REAL8, huge, base) ==
                                KOV_ERR_IO_FILENAME));
  EXPECT_EQ(spf::get(dir / "my"), "not a matrix");
}

}  // namespace
