// The package's process grid, parameters, bit counts and matrix file
// reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "splus_support.h"
#include "test_support.h"

namespace {

TEST(SplusGrid, ShapesFollowTheRule) {
  struct Case {
    int p, rp, cp;
  };
  const Case cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 3},  {4, 1, 4},  {5, 1, 5},   {6, 2, 3},
                        {7, 1, 7}, {8, 2, 4}, {9, 3, 3},  {10, 2, 5}, {11, 1, 11}, {12, 3, 4},
                        {13, 1, 13}, {14, 2, 7}, {15, 3, 5}, {16, 2, 8}};
  for (const Case &c : cases) {
    int rp = 0, cp = 0;
    SP_GridShape(c.p, &rp, &cp);
    EXPECT_EQ(rp, c.rp) << c.p;
    EXPECT_EQ(cp, c.cp) << c.p;
  }
}

TEST(SplusGrid, EveryProcessOwnsOneBlockOfEachTile) {
  SP_SetProcessGrid(MPI_COMM_WORLD);
  const int me = kovtest::world_rank(), p = kovtest::world_size();
  EXPECT_EQ(SP_rp * SP_cp, p);
  EXPECT_EQ(SP_me_no, me);
  EXPECT_EQ(SP_me_rno, me % SP_rp);
  EXPECT_EQ(SP_me_cno, me / SP_rp);
  // Over a few tiles of the block grid: the owner has the block's grid
  // row and column, and every process owns exactly one block per tile.
  std::vector<int> owned(p, 0);
  for (int I = 1; I <= 3 * SP_rp; ++I)
    for (int J = 1; J <= 2 * SP_cp; ++J) {
      const int q = SP_BlockOwner(I, J);
      ASSERT_GE(q, 0);
      ASSERT_LT(q, p);
      EXPECT_EQ(q % SP_rp, (I - 1) % SP_rp);
      EXPECT_EQ(q / SP_rp, (J - 1) % SP_cp);
      ++owned[q];
    }
  for (int q = 0; q < p; ++q) EXPECT_EQ(owned[q], 6) << q;
  // Process 0's choice is everyone's.
  int shape[2] = {SP_rp, SP_cp};
  MPI_Bcast(shape, 2, MPI_INT, 0, MPI_COMM_WORLD);
  EXPECT_EQ(shape[0], SP_rp);
  EXPECT_EQ(shape[1], SP_cp);
}

TEST(SplusParams, RefusedValuesChangeNothing) {
  EXPECT_EQ(SP_GetParam_BlkSize(), 28);
  EXPECT_EQ(SP_BlkSize_SQ, 784);
  EXPECT_EQ(SP_GetParam_Relax(), 0.3);
  for (int bad : {0, -5, 32, 1000}) {
    EXPECT_EQ(SP_SetParam_BlkSize(bad), 0) << bad;
    EXPECT_EQ(SP_GetParam_BlkSize(), 28);
    EXPECT_EQ(SP_BlkSize_SQ, 784);
  }
  EXPECT_EQ(SP_SetParam_Relax(-0.1), 0);
  EXPECT_EQ(SP_GetParam_Relax(), 0.3);
  EXPECT_EQ(SP_SetParam_BlkSize(31), 1);
  EXPECT_EQ(SP_GetParam_BlkSize(), 31);
  EXPECT_EQ(SP_BlkSize_SQ, 961);
  EXPECT_EQ(SP_SetParam_BlkSize(28), 1);
  EXPECT_EQ(SP_SetParam_Relax(0.0), 1);
  EXPECT_EQ(SP_GetParam_Relax(), 0.0);
  EXPECT_EQ(SP_SetParam_Relax(0.3), 1);
  EXPECT_EQ(SP_GetParam_Relax(), 0.3);
}

TEST(SplusServices, BitCountsAndAllocation) {
  EXPECT_EQ(SP_OrderOfInt(0), 0);
  EXPECT_EQ(SP_OrderOfInt(0xFF), 8);
  EXPECT_EQ(SP_OrderOfInt(0x7FFFFFFF), 31);
  EXPECT_EQ(SP_OrderOfInt(0x55), 4);
  sp_errno = 0;
  EXPECT_EQ(SP_Malloc(0), nullptr);
  EXPECT_EQ(sp_errno, -3);
  double *d = SP_MallocElem(100);
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(d[i], 0.0);
  std::free(d);
  const double t0 = SP_Wtime();
  EXPECT_GT(t0, 1e9);
  EXPECT_GE(SP_Wtime(), t0);
}

// The reader on files the test writes, one per process.
std::string write_file(const std::string &text) {
  const std::string path =
      "/tmp/splus_ij_" + std::to_string(getpid()) + "_" + std::to_string(kovtest::world_rank()) + ".txt";
  std::FILE *f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return path;
}

int handler_calls = 0;
std::string handler_text;
void recording_handler(const char *, int, const char *format, ...) {
  ++handler_calls;
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  handler_text = buf;
}

TEST(SplusReader, ReadsAWellFormedFile) {
  const std::string path = write_file("3 0 4 trailing words\n1 1 2.5\n3 1 -1\n2 2 4\n3 3 8e-1\n0 0 0\n");
  SP_SparseMatrix *m = SP_ReadMatrixFromIJ(path.c_str());
  std::remove(path.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->n, 3);
  EXPECT_EQ(m->nnz, 4);
  const int starts[] = {0, 2, 3, 4}, rows[] = {0, 2, 1, 2};
  const double values[] = {2.5, -1, 4, 0.8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m->col_start[i], starts[i]);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m->row_index[k], rows[k]);
    EXPECT_DOUBLE_EQ(m->values[k], values[k]);
  }
  SP_DestroySparseMatrix(m);
}

TEST(SplusReader, HostileFilesGiveNull) {
  const char *cases[] = {
      "3 0 2\n1 1 1\n2 2 1\n",                // no terminating entry
      "3 0 2\n1 1 1\n2 2",                    // ends inside an entry
      "3 0 2\n1 1 1\n4 2 1\n0 0 0\n",         // row beyond the order
      "3 0 2\n1 1 1\n-1 2 1\n0 0 0\n",        // negative row
      "3 0 2\n1 1 1\n2 4 1\n0 0 0\n",         // column beyond the order
      "3 0 2\n1 1 1\n2 2 1\n3 3 1\n0 0 0\n",  // more entries than counted
      "3 0 3\n1 1 1\n2 2 1\n0 0 0\n",         // fewer entries than counted
      "3 0 3\n1 1 1\n2 2 1\n1 1 1\n0 0 0\n",  // a column that goes back
      "-3 0 2\n1 1 1\n0 0 0\n",               // negative order
      "3 0 -2\n0 0 0\n",                      // negative count
      "2 0 5\n1 1 1\n0 0 0\n",                // more entries than n x n
      "99999999999 0 1\n1 1 1\n0 0 0\n",      // order outside int
      "3 0 1\n1 99999999999 1\n0 0 0\n",      // column outside int
      "3 0 1\n1 1 x\n0 0 0\n",                // value that is no number
      "three 0 1\n",                          // header that is no number
      "",                                     // empty file
  };
  for (const char *text : cases) {
    const std::string path = write_file(text);
    sp_errno = 0;
    SP_SparseMatrix *m = SP_ReadMatrixFromIJ(path.c_str());
    std::remove(path.c_str());
    EXPECT_EQ(m, nullptr) << text;
    EXPECT_EQ(sp_errno, -4) << text;
    SP_DestroySparseMatrix(m);
  }
  sp_errno = 0;
  EXPECT_EQ(SP_ReadMatrixFromIJ("/nonexistent/splus.txt"), nullptr);
  EXPECT_EQ(sp_errno, -4);
}

TEST(SplusReader, AColumnThatSkipsAheadIsFatal) {
  SP_ErrorHandler old = SP_SetErrorHandler(recording_handler);
  EXPECT_EQ(old, SP_perror);
  handler_calls = 0;
  const std::string path = write_file("3 0 2\n1 1 1\n3 3 1\n0 0 0\n");
  EXPECT_EQ(SP_ReadMatrixFromIJ(path.c_str()), nullptr);
  std::remove(path.c_str());
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(handler_text, "Illegal input matrix");
  EXPECT_EQ(SP_SetErrorHandler(old), recording_handler);
}

TEST(SplusServices, TestHelpersMakeAConsistentSystem) {
  // b = A x for x = 1, 2, 3, ... in storage order.
  SP_SparseMatrix *m = splustest::make_matrix(3, {{0, 0}, {1, 0}, {1, 1}, {2, 2}, {0, 2}});
  SP_DenseMatrix *x = SP_GenXtrue(2, 3);
  EXPECT_EQ(x->data[0], 1.0);
  EXPECT_EQ(x->data[5], 6.0);
  SP_DenseMatrix *b = SP_GenRHS(m, x);
  // Dense A: column 0 rows 0,1 values 1,2; column 1 row 1 value 3;
  // column 2 rows 0,2 values 4,5.
  const double A[3][3] = {{1, 0, 4}, {2, 3, 0}, {0, 0, 5}};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) {
      double s = 0;
      for (int j = 0; j < 3; ++j) s += A[i][j] * x->data[k * 3 + j];
      EXPECT_DOUBLE_EQ(b->data[k * 3 + i], s);
    }
  kovtest::Capture out(1);
  SP_NormError(x, x);
  SP_PrintDenseMatrix(x);
  EXPECT_EQ(out.text(),
            "||X - Xtrue||/||Xtrue|| = 0.000000e+00\n||X - Xtrue||/||Xtrue|| = 0.000000e+00\n"
            "Column 0: 1.000 2.000 3.000\nColumn 1: 4.000 5.000 6.000\n");
  SP_DestroyDenseMatrix(x);
  SP_DestroyDenseMatrix(b);
  SP_DestroySparseMatrix(m);
}

}  // namespace
