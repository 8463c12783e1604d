// Array printing: the printed text of every element type, of sections and
// of the Fortran-based indices, compared with expected-output files; bad
// sections print nothing and leave the caller's bounds alone.
#include <fcntl.h>
#include <unistd.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vrenk_io_entries.h"
#include "../../src/io_utils/io_section.h"
#include "forall_support.h"
#include "io_support.h"

namespace {

using foralltest::everywhere;
using foralltest::grid2;
using movers::desc;
using movers::make_array;
using movers::make_grid;
using movers::Session;

class PrintArray : public Session {};

// What the I/O process (process 0) writes on its standard output while f
// runs; the same empty text elsewhere.
std::string captured(const std::function<void()> &f) {
  const bool io = kovtest::world_rank() == 0;
  std::string file = iotest::scratch_dir() + "/out";
  int saved = -1;
  std::fflush(stdout);
  if (io) {
    saved = dup(1);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  f();
  std::fflush(stdout);
  if (io) {
    dup2(saved, 1);
    close(saved);
  }
  return io ? iotest::slurp(file) : std::string();
}

std::string expected(const char *name) {
  return iotest::slurp(std::string(IO_EXPECTED_DIR) + "/" + name);
}

// The element value of linear index n by type, as the expected files hold.
void put_value(int type, long n, unsigned char *p) {
  switch (type) {
    case KOV_TYPE_INT4: { int32_t v = n; std::memcpy(p, &v, 4); break; }
    case KOV_TYPE_INT8: { int64_t v = (int64_t{1} << 40) + n; std::memcpy(p, &v, 8); break; }
    case KOV_TYPE_REAL4: { float v = n + 0.5f; std::memcpy(p, &v, 4); break; }
    case KOV_TYPE_REAL8: { double v = n + 0.25; std::memcpy(p, &v, 8); break; }
    case KOV_TYPE_CMPX8: { std::complex<float> v(n, -n - 1); std::memcpy(p, &v, 8); break; }
    default: { std::complex<double> v(n + 0.5, -n - 1); std::memcpy(p, &v, 16); break; }
  }
}

KOV_array_t filled(KOV_pgrid_t g, int type) {
  KOV_array_t a = make_array(g, {3, 2}, type, {2, 1}, {kovtest::world_size() > 1 ? 1 : 0, 0});
  movers::for_each_local(desc(a), [&](const long *gi, unsigned char *p) {
    put_value(type, gi[0] + 3 * gi[1], p);
  });
  return a;
}

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

// Pass 0 with the movers' default chunk, pass 1 with chunks of 8 bytes
// (one to two elements), which cut every line and block.
TEST_F(PrintArray, EveryTypeWithBothIndexBases) {
  KOV_pgrid_t g = make_grid(grid2(kovtest::world_size()));
  for (int pass = 0; pass < 2; ++pass) {
    kov::io::set_chunk_bytes(pass ? 8 : 0);
    std::string out = captured([&] {
      for (int base : {0, 1})
        for (int type : kTypes) {
          KOV_array_t a = filled(g, type);
          EXPECT_EQ(base ? VRENK_i_print_array(a, 1) : KOV_print_array(a), 0);
          EXPECT_EQ(KOV_free(&a), 0);
        }
    });
    EXPECT_TRUE(everywhere(kovtest::world_rank() != 0 || out == expected("print_types.txt")))
        << out;
  }
  kov::io::set_chunk_bytes(0);
}

TEST_F(PrintArray, OneAxisIntegers) {
  KOV_pgrid_t g = make_grid({kovtest::world_size()});
  KOV_array_t a = make_array(g, {3}, KOV_TYPE_INT4, {1});
  for (int i = 0; i < 3; ++i) {
    int v = 7 + i;
    ASSERT_EQ(KOV_set_array_element(a, &i, &v), 0);
  }
  std::string out = captured([&] {
    EXPECT_EQ(KOV_print_array(a), 0);
    EXPECT_EQ(VRENK_i_print_array(a, 1), 0);
  });
  EXPECT_TRUE(everywhere(kovtest::world_rank() != 0 || out == expected("print_1d.txt"))) << out;
  EXPECT_EQ(KOV_free(&a), 0);
}

TEST_F(PrintArray, SectionsAndRefusals) {
  KOV_pgrid_t g = make_grid(grid2(kovtest::world_size()));
  KOV_array_t a = filled(g, KOV_TYPE_REAL8);
  struct Sec {
    std::vector<int> lb, ub, st;
    int code;
  };
  const std::vector<Sec> good = {{{1, 0}, {2, 1}, {1, 1}, 0},
                                 {{2, 1}, {2, 1}, {1, 1}, 0},
                                 {{0, 0}, {2, 1}, {5, 1}, 0}};
  const std::vector<Sec> bad = {{{0, 0}, {3, 1}, {1, 1}, KOV_ERR_ARG_RANGE_INV},
                                {{0, 0}, {2, 1}, {0, 1}, KOV_ERR_ARG_RANGE_INV},
                                {{2, 0}, {1, 1}, {1, 1}, KOV_ERR_ARG_RANGE_INV},
                                {{0, -1}, {2, 1}, {1, 1}, KOV_ERR_ARG_RANGE_INV}};
  std::string out = captured([&] {
    for (Sec s : good) EXPECT_EQ(KOV_print_sub_array(a, s.lb.data(), s.ub.data(), s.st.data()), 0);
  });
  EXPECT_TRUE(everywhere(kovtest::world_rank() != 0 || out == expected("print_sections.txt")))
      << out;
  out = captured([&] {
    for (const Sec &s : bad) {
      Sec c = s;
      EXPECT_EQ(KOV_print_sub_array(a, c.lb.data(), c.ub.data(), c.st.data()), s.code);
      // 1-based bounds one above the C ones fail alike and stay as given.
      for (int &x : c.lb) ++x;
      for (int &x : c.ub) ++x;
      Sec f = c;
      EXPECT_EQ(VRENK_i_print_sub_array(a, f.lb.data(), f.ub.data(), f.st.data(), 1), s.code);
      EXPECT_EQ(f.lb, c.lb);
      EXPECT_EQ(f.ub, c.ub);
    }
  });
  EXPECT_TRUE(everywhere(out.empty())) << out;
  EXPECT_EQ(KOV_free(&a), 0);
}

// The local diagnostics print on the one process asked for; a vector print
// strides through its data and ends each element as asked.
TEST_F(PrintArray, LocalDiagnostics) {
  const int ints[6] = {1, 2, 3, 4, 5, 6};
  std::string out = captured([&] {
    if (kovtest::world_rank() == 0) {
      VRENK_printf_vector(ints, KOV_TYPE_INT4, 3, 2, 0, 1);
      VRENK_printf_vector(ints, KOV_TYPE_INT4, 0, 1, 1, 1);
      const double d[2] = {1.5, -2};
      VRENK_printf_vector(d, KOV_TYPE_REAL8, 2, 1, 1, 0);
      const std::complex<float> z(1, -1);
      VRENK_printf_vector(&z, KOV_TYPE_CMPX8, 1, 1, 1, 1);
    }
  });
  if (kovtest::world_rank() == 0) {
    EXPECT_EQ(out, "(0) 1  (1) 3  (2) 5  1.500000\n-2.000000\n(0) ( 1.000000 , -1.000000 )\n");
  }

  KOV_pgrid_t g = make_grid({1, kovtest::world_size()});
  KOV_array_t a = make_array(g, {2, 2 * kovtest::world_size()}, KOV_TYPE_INT4, {2, 2}, {0, 0});
  movers::for_each_local(desc(a), [&](const long *gi, unsigned char *p) {
    int32_t v = static_cast<int32_t>(gi[0] + 10 * gi[1]);
    std::memcpy(p, &v, 4);
  });
  const int last = kovtest::world_size() - 1;
  int proc = last, ierr = -1;
  out = captured([&] { VRENK_print_local_array(a, &proc, &ierr); });
  EXPECT_EQ(ierr, 0);
  // Process `last` holds columns 2 last and 2 last + 1; only it prints, and
  // the capture sees process 0's output.
  if (kovtest::world_rank() == 0) {
    EXPECT_EQ(out, last == 0 ? "(0) 0\n(1) 1\n(2) 10\n(3) 11\n" : "");
  }
  EXPECT_EQ(KOV_free(&a), 0);
}

}  // namespace
