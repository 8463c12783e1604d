// Arrays attached to storage laid out by rows (the last index fastest)
// hold the same arrays as those stored by columns: every operation must
// give the same results on both, whatever the storage order of each
// operand. Each case runs with every operand stored by columns, then with
// every operand of rank two and more stored by rows, then with every other
// one stored by rows, on the same values, held whole by one process, and
// compares everything the case writes; the column-major results are those
// each operation's own tests check against LAPACK, ScaLAPACK and closed
// forms.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cholesky_support.h"
#include "vrenk_desc.h"

namespace {

using densetest::fill;
using densetest::gather;
using movers::Session;

// Each case is a function that builds its operands through Operands, calls the library on them and
// puts return codes and output values into a Result. run gives a case fresh operands and frees
// them once the values are copied out. The one test calls run twice with the same holder, first
// with column storage and then with a row order, and compares the two Results entry by entry.
// Values depend only on global coordinates, so storage is the sole difference between the two
// runs. The order in which a case makes its operands matters, because the alternating order counts
// them.
class RowMajor : public Session {};

// How the operands of rank two and more of a run are stored.
enum class Order { columns, rows, alternating /* by rows from the first, every other one */ };

// The operands of one run: arrays held by `holder`, stored as `order`
// says; freed with the run.
class Operands {
 public:
  Operands(Order order, int holder) : order_(order), holder_(holder) {}
  // Attached arrays are detached and the others freed. The body runs before the members are
  // destroyed, so the row storage still exists while its arrays are being detached.
  ~Operands() {
    for (Held &h : held_) {
      if (h.attached)
        VRENK_detach_desc_from_local(&h.array);
      else
        KOV_free(&h.array);
    }
  }
  // A copy would hold the same handles and release them a second time.
  Operands(const Operands &) = delete;
  Operands &operator=(const Operands &) = delete;

  // A double array filled with f(global coordinates).
  KOV_array_t make(std::vector<int> extents, const std::function<double(const long *)> &f) {
    KOV_array_t a = declare(extents, KOV_TYPE_REAL8);
    // The fill goes by global coordinates, so an element gets the same value whichever way the
    // array is stored.
    fill<double>(a, f);
    return a;
  }
  // The elements are not filled here, so this suits arrays that the called operation writes.
  KOV_array_t make_int(std::vector<int> extents) { return declare(extents, KOV_TYPE_INT4); }
  // A double array stored by columns in every run, whatever the order.
  KOV_array_t make_by_columns(std::vector<int> extents,
                              const std::function<double(const long *)> &f) {
    KOV_array_t a = declare(extents, KOV_TYPE_REAL8, true);
    fill<double>(a, f);
    return a;
  }

 private:
  KOV_array_t declare(std::vector<int> &extents, int type, bool by_columns = false) {
    const int rank = static_cast<int>(extents.size());
    // The element count, used only to size the row storage.
    long n = 1;
    for (int e : extents) n *= e;
    KOV_array_t a = nullptr;
    // The tests short-circuit, so counted_ advances only for arrays of rank two and more that may
    // be stored by rows, and only in the alternating order. Vectors and make_by_columns arrays do
    // not shift the pattern: with operands of rank 2, 1, 2 the first is stored by rows and the
    // last by columns.
    const bool attach = !by_columns && rank >= 2 &&
                        (order_ == Order::rows ||
                         (order_ == Order::alternating && ++counted_ % 2 == 1));
    if (attach) {
      // Two doubles per element, which is room enough for both element types used here. When
      // storage_ grows, the inner vectors are moved and keep their buffers, so pointers given to
      // earlier attachments stay valid.
      storage_.emplace_back(n * 2);
      EXPECT_EQ(VRENK_attach_desc_to_local(&a, rank, extents.data(), type, holder_,
                                           storage_.back().data()),
                0);
      // Without this check a run could compare column storage with itself and still pass.
      EXPECT_EQ(movers::desc(a)->major, VRENK_MAJOR_ROW);
    } else {
      // Vectors come here in every order, since a single axis has no row or column layout to
      // choose.
      EXPECT_EQ(VRENK_declare_local(&a, rank, extents.data(), type, holder_), 0);
    }
    // Recording how the array came about lets the destructor pick the matching release call.
    held_.push_back({a, attach});
    return a;
  }
  Order order_;
  int holder_;
  // Operands counted so far in the alternating order; odd counts are stored by rows.
  int counted_ = 0;
  std::vector<std::vector<double>> storage_;
  struct Held {
    KOV_array_t array;
    bool attached;
  };
  std::vector<Held> held_;
};

// A general element: every matrix of the cases is non-symmetric, so that
// a transposed reading shows.
double general(const long *g, int rank) {
  // A hash over the coordinates in axis order, so swapping two of them changes the value: (1, 0)
  // gives 53710 % 1999 = 1736 and so 0.736, while (0, 1) gives 51529 % 1999 = 1554 and so 0.554.
  // Results lie in [-1, 0.998].
  long h = 3;
  for (int k = 0; k < rank; ++k) h = h * 131 + g[k] * (17 + 29 * k);
  return static_cast<double>(h % 1999) / 1000.0 - 1.0;
}
// A diagonally dominant element of the matrix on axes 0 and 1 (a general
// one for vectors).
double dominant(const long *g, int rank) {
  // Diagonal elements are at least 7, and the largest square matrix here has order 5, so the other
  // elements of a row or column add up to at most 4 in magnitude. That keeps the matrices
  // nonsingular. In stacks the same holds for each matrix, as only axes 0 and 1 are compared.
  return general(g, rank) + (rank > 1 && g[0] == g[1] ? 8.0 : 0.0);
}
// A symmetric positive definite element of the matrix on axes 0 and 1.
double spd(const long *g, int rank) {
  // Sorting the first two coordinates gives (1, 0) and (0, 1) the same hash input, hence the same
  // value, 0.675 at stack index 0. The third coordinate makes the matrices of a stack differ.
  // Symmetry with a diagonal of at least 7 against a row sum of at most 4 makes them positive
  // definite.
  long s[3] = {std::min(g[0], g[1]), std::max(g[0], g[1]), rank > 2 ? g[2] : 0};
  return general(s, 3) + (g[0] == g[1] ? 8.0 : 0.0);
}

// Codes stand in call order and arrays in the order the case adds them; the test matches both by
// position, so a case must add the same number of entries in each run.
struct Result {
  std::vector<int> codes;
  std::vector<std::vector<double>> arrays;
};

using Run = std::function<void(Operands &, Result &)>;

struct Case {
  const char *name;
  Run run;
};

// The forall probe: a checksum of every element weighted by its index.
double forall_sum = 0;
// The weights differ for each element of a 4 x 3 x 2 array, since g[0] spans less than 7 and g[0]
// + 7 g[1] spans less than 31; a value passed with the wrong coordinates therefore changes the
// sum. Three coordinates are read, so the array must have rank 3 and hold doubles.
void weigh(double *x, int *g, void *) { forall_sum += *x * (1 + g[0] + 7 * g[1] + 31 * g[2]); }

// A file of the run's own, in the test's working directory.
std::string file_name(const char *what) {
  // The process id keeps tests running side by side on one machine apart. It also means that the
  // processes of one run build different names.
  return std::string("row_major_") + what + "_" + std::to_string(::getpid()) + ".bin";
}

// A file that cannot be opened yields count zeros and no failure, while a short read is reported.
std::vector<double> file_contents(const std::string &name, size_t count) {
  std::vector<double> v(count, 0.0);
  if (FILE *f = std::fopen(name.c_str(), "rb")) {
    EXPECT_EQ(std::fread(v.data(), sizeof(double), count, f), count);
    std::fclose(f);
  }
  return v;
}

// Binds the rank, which the element functions need but the fill callback does not supply.
auto fn(int rank, double (*f)(const long *, int)) {
  return [rank, f](const long *g) { return f(g, rank); };
}

// Built once, on the first call. Extents mostly differ from axis to axis, so that exchanged axes
// would not conform. Reordering the make calls of a case changes which operands the alternating
// order stores by rows.
const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      // The transposes read a source stored by columns (one stored by rows
      // they refuse) and write destinations stored as the run says.
      {"copy_and_transpose",
       [](Operands &o, Result &r) {
         // In the alternating order a and t are stored by rows, b and m by columns, so the copy
         // crosses from one layout to the other.
         KOV_array_t a = o.make({4, 3, 2}, fn(3, general)), b = o.make({4, 3, 2}, fn(3, dominant)),
                     t = o.make({3, 2, 4}, fn(3, dominant)), m = o.make({5, 4}, fn(2, dominant));
         KOV_array_t s = o.make_by_columns({4, 3, 2}, fn(3, general)),
                     v = o.make_by_columns({4, 5}, fn(2, general));
         // Axis k of the destination is axis perm[k] of the source: 4 x 3 x 2 with {1, 2, 0}
         // becomes 3 x 2 x 4.
         int perm[3] = {1, 2, 0}, swap[2] = {1, 0};
         r.codes.push_back(KOV_copy_array(a, b));
         r.codes.push_back(KOV_trans(s, t, perm));
         r.codes.push_back(KOV_trans(v, m, swap));
         r.arrays.push_back(gather<double>(b));
         r.arrays.push_back(gather<double>(t));
         r.arrays.push_back(gather<double>(m));
       }},
      {"sections_files_and_forall",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({4, 3, 2}, fn(3, general)), b = o.make({3, 5, 2}, fn(3, dominant)),
                     c = o.make({4, 3, 2}, fn(3, dominant));
         // Upper bounds are inclusive. The source section takes indices 1 and 3, then 0 to 2, then
         // 0 to 1, which is 2 x 3 x 2; the destination section is 3 x 2 x 2, and perm exchanges
         // the first two axes to match.
         int lo_a[3] = {1, 0, 0}, hi_a[3] = {3, 2, 1}, st_a[3] = {2, 1, 1};
         int lo_b[3] = {0, 1, 0}, hi_b[3] = {2, 2, 1}, st_b[3] = {1, 1, 1}, perm[3] = {1, 0, 2};
         r.codes.push_back(KOV_copy_array_detailed(a, b, lo_a, hi_a, st_a, lo_b, hi_b, st_b, perm));
         const std::string name = file_name("a");
         r.codes.push_back(KOV_write_array(a, name.c_str(), "binary"));
         // No process looks at the file before all have returned from the write.
         MPI_Barrier(MPI_COMM_WORLD);
         // 24 is the element count of a, 4 x 3 x 2. Comparing the raw contents checks that the
         // order of elements in the file does not follow the storage order.
         r.arrays.push_back(file_contents(name, 24));
         r.codes.push_back(KOV_read_array(c, name.c_str(), "binary"));
         // Holds back the removal until the other processes have finished reading.
         MPI_Barrier(MPI_COMM_WORLD);
         if (kovtest::world_rank() == 0) std::remove(name.c_str());
         // The sum is a global that outlives a run, so a leftover from the previous run would be
         // added in.
         forall_sum = 0;
         r.codes.push_back(KOV_forall(a, reinterpret_cast<KOV_forall_fn>(weigh), 3, nullptr));
         double sum = 0;
         // Each process has summed only the elements its own calls received; adding the parts
         // gives all of them the same total.
         MPI_Allreduce(&forall_sum, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
         r.arrays.push_back({sum});
         r.arrays.push_back(gather<double>(b));
         r.arrays.push_back(gather<double>(c));
       }},
      {"element_wise_and_reductions",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({4, 3, 2}, fn(3, general)), b = o.make({4, 3, 2}, fn(3, dominant)),
                     s = o.make({4, 2}, fn(2, general));
         double total = 0, element = 0;
         int at[3] = {3, 1, 0};
         // The calls build on each other: the axis sum and the fetched element see a after the
         // absolute value, and the maximum of b is taken before b is shifted.
         r.codes.push_back(KOV_array_op2(a, b, KOV_OP_MINUS));
         r.codes.push_back(KOV_array_op1(a, KOV_OP_ABS));
         r.codes.push_back(KOV_reduce_axis(a, KOV_OP_SUM, 1, s));
         r.codes.push_back(KOV_reduce(b, KOV_OP_MAX, &total));
         r.codes.push_back(KOV_get_array_element(a, at, &element));
         r.codes.push_back(KOV_cshift(b, 0, 1));
         for (KOV_array_t x : {a, b, s}) r.arrays.push_back(gather<double>(x));
         r.arrays.push_back({total, element});
       }},
      {"mat_mult_noadd",
       [](Operands &o, Result &r) {
         KOV_array_t c = o.make({4, 3}, fn(2, general)), a = o.make({4, 5}, fn(2, general)),
                     b = o.make({5, 3}, fn(2, dominant));
         r.codes.push_back(KOV_mat_mult_noadd(c, a, b, 0, 1));
         r.arrays.push_back(gather<double>(c));
       }},
      {"mat_mult_t1_addto_stack",
       [](Operands &o, Result &r) {
         // The transposed product fits as 3 x 5 times 5 x 4, with d of the shape of c, for each of
         // the two matrices along the last axis.
         KOV_array_t c = o.make({3, 4, 2}, fn(3, general)), a = o.make({5, 3, 2}, fn(3, general)),
                     b = o.make({5, 4, 2}, fn(3, dominant)), d = o.make({3, 4, 2}, fn(3, dominant));
         r.codes.push_back(KOV_mat_mult_t1_addto(c, a, b, d, 0, 1));
         r.arrays.push_back(gather<double>(c));
       }},
      {"mat_mult_axes_swapped",
       [](Operands &o, Result &r) {
         // With axis 2 as the rows and axis 1 as the columns, the shapes read 4 x 3 = 4 x 5 times
         // 5 x 3, and axis 0 counts the two matrices of the stack.
         KOV_array_t c = o.make({2, 3, 4}, fn(3, general)), a = o.make({2, 5, 4}, fn(3, general)),
                     b = o.make({2, 3, 5}, fn(3, dominant));
         r.codes.push_back(KOV_mat_mult(c, a, b, 2, 1));
         r.arrays.push_back(gather<double>(c));
       }},
      {"mat_vec_mult_noadd",
       [](Operands &o, Result &r) {
         // Only a has rank two, so both row orders store these operands alike.
         KOV_array_t y = o.make({4}, fn(1, general)), a = o.make({4, 5}, fn(2, general)),
                     x = o.make({5}, fn(1, dominant));
         r.codes.push_back(KOV_mat_vec_mult_noadd(y, a, x, 0, 0, 1, 0));
         r.arrays.push_back(gather<double>(y));
       }},
      {"mat_vec_mult_stack",
       [](Operands &o, Result &r) {
         // Here the vectors are stacked too and take part in the alternation: y and x are stored
         // by rows, a by columns.
         KOV_array_t y = o.make({4, 3}, fn(2, general)), a = o.make({4, 5, 3}, fn(3, general)),
                     x = o.make({5, 3}, fn(2, dominant));
         r.codes.push_back(KOV_mat_vec_mult(y, a, x, 0, 0, 1, 0));
         r.arrays.push_back(gather<double>(y));
       }},
      {"outer_prod",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({4, 5}, fn(2, general)), x = o.make({4}, fn(1, general)),
                     y = o.make({5}, fn(1, dominant));
         r.codes.push_back(KOV_outer_prod(a, x, y, 0, 1, 0, 0));
         r.arrays.push_back(gather<double>(a));
       }},
      {"inner_prod_noadd",
       [](Operands &o, Result &r) {
         // The axis of extent 4 is summed away and the one of extent 5 remains, once for each of
         // the two stacked pairs.
         KOV_array_t c = o.make({5, 2}, fn(2, general)), a = o.make({4, 5, 2}, fn(3, general)),
                     b = o.make({5, 4, 2}, fn(3, dominant));
         r.codes.push_back(KOV_inner_prod_noadd(c, a, b, 0, 1));
         r.arrays.push_back(gather<double>(c));
       }},
      {"two_norm",
       [](Operands &o, Result &r) {
         KOV_array_t n = o.make({5, 2}, fn(2, general)), a = o.make({5, 4, 2}, fn(3, general));
         r.codes.push_back(KOV_2_norm(n, a, 1));
         r.arrays.push_back(gather<double>(n));
       }},
      {"lu_factor_solve_invert",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({5, 5}, fn(2, dominant)), b = o.make({5, 3}, fn(2, general)),
                     v = o.make({5}, fn(1, general)), inv = o.make({5, 5}, fn(2, dominant));
         // Both factorizations are alive at once, so each needs its own id until it is
         // deallocated.
         int id = 0, id2 = 0;
         r.codes.push_back(KOV_lu_factor(a, 0, 1, &id));
         // The same factors serve a matrix of three right-hand sides and then a single vector,
         // which has no row layout.
         r.codes.push_back(KOV_lu_solve(b, a, &id));
         r.codes.push_back(KOV_lu_solve(v, a, &id));
         r.codes.push_back(KOV_lu_factor(inv, 0, 1, &id2));
         r.codes.push_back(KOV_lu_invert(inv, &id2));
         r.codes.push_back(KOV_lu_deallocate(&id));
         r.codes.push_back(KOV_lu_deallocate(&id2));
         for (KOV_array_t x : {a, b, v, inv}) r.arrays.push_back(gather<double>(x));
       }},
      {"lu_stack_rank3",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({5, 5, 3}, fn(3, dominant)), b = o.make({5, 2, 3}, fn(3, general));
         int id = 0;
         r.codes.push_back(KOV_lu_factor(a, 0, 1, &id));
         r.codes.push_back(KOV_lu_solve(b, a, &id));
         // The inversion works on the same array as the factors, so it has to follow the solve
         // that reads them.
         r.codes.push_back(KOV_lu_invert(a, &id));
         r.codes.push_back(KOV_lu_deallocate(&id));
         r.arrays.push_back(gather<double>(a));
         r.arrays.push_back(gather<double>(b));
       }},
      {"lu_stack_rank4",
       [](Operands &o, Result &r) {
         // Two stack axes, giving four matrices of order 4.
         KOV_array_t a = o.make({4, 4, 2, 2}, fn(4, dominant)),
                     b = o.make({4, 3, 2, 2}, fn(4, general));
         int id = 0;
         r.codes.push_back(KOV_lu_factor(a, 0, 1, &id));
         r.codes.push_back(KOV_lu_solve(b, a, &id));
         r.codes.push_back(KOV_lu_deallocate(&id));
         r.arrays.push_back(gather<double>(a));
         r.arrays.push_back(gather<double>(b));
       }},
      {"cholesky",
       [](Operands &o, Result &r) {
         // inv is a second matrix with the same values as a, so the solve and the inversion each
         // start from their own factorization.
         KOV_array_t a = o.make({5, 5}, fn(2, spd)), b = o.make({5, 2}, fn(2, general)),
                     inv = o.make({5, 5}, fn(2, spd));
         r.codes.push_back(KOV_cholesky_factor(a, 0, 1));
         r.codes.push_back(KOV_cholesky_solve(a, 0, 1, b));
         r.codes.push_back(KOV_cholesky_factor(inv, 0, 1));
         r.codes.push_back(KOV_cholesky_invert(inv, 0, 1));
         for (KOV_array_t x : {a, b, inv}) r.arrays.push_back(gather<double>(x));
       }},
      {"cholesky_stack",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({4, 4, 3}, fn(3, spd)), b = o.make({4, 2, 3}, fn(3, general));
         r.codes.push_back(KOV_cholesky_factor(a, 0, 1));
         r.codes.push_back(KOV_cholesky_solve(a, 0, 1, b));
         r.arrays.push_back(gather<double>(a));
         r.arrays.push_back(gather<double>(b));
       }},
      {"condition_numbers",
       [](Operands &o, Result &r) {
         KOV_array_t a = o.make({5, 5}, fn(2, dominant)), s = o.make({5, 5, 3}, fn(3, dominant)),
                     rc = o.make({3}, fn(1, general));
         double one = 0, inf = 0;
         r.codes.push_back(KOV_gbl_condition_number(&one, a, 1));
         r.codes.push_back(KOV_gbl_condition_number(&inf, a, 0));
         r.codes.push_back(KOV_condition_number(rc, s, 0, 1, 1));
         r.arrays.push_back({one, inf});
         r.arrays.push_back(gather<double>(rc));
       }},
      {"sym_eigen",
       [](Operands &o, Result &r) {
         // Two matrices of order 5: e holds five values for each and v a full set of vectors. m
         // counts in the alternation as well, so a and v are stored by rows, e and m by columns.
         KOV_array_t a = o.make({5, 5, 2}, fn(3, spd)), e = o.make({5, 2}, fn(2, general)),
                     v = o.make({5, 5, 2}, fn(3, general));
         KOV_array_t m = o.make_int({2, 2});
         double tol[2] = {0.0, 1e-3};
         r.codes.push_back(KOV_sym_eigen(a, 0, 1, e, v, m, 1, 0, nullptr, tol));
         r.arrays.push_back(gather<double>(e));
         // Eigenvectors up to sign: each column scaled to a positive first
         // component.
         std::vector<double> vv = gather<double>(v);
         for (int q = 0; q < 2; ++q)
           for (int j = 0; j < 5; ++j) {
             // The gathered values have axis 0 fastest, so vector j of matrix q starts at 25 q + 5
             // j; vector 2 of matrix 1 takes places 35 to 39.
             double *col = &vv[q * 25 + j * 5];
             // An eigenvector times -1 is equally valid, and rounding that differs between layouts
             // could select either sign.
             if (col[0] < 0)
               for (int i = 0; i < 5; ++i) col[i] = -col[i];
           }
         r.arrays.push_back(vv);
         // Converted to double because Result stores nothing else; an int converts exactly.
         std::vector<int> mm = gather<int>(m);
         r.arrays.push_back(std::vector<double>(mm.begin(), mm.end()));
       }},
  };
  return all;
}

Result run(const Case &c, Order order, int holder) {
  // New operands for each run, since cases overwrite their inputs. They are released on return,
  // when r already holds copies of the values.
  Operands o(order, holder);
  Result r;
  c.run(o, r);
  return r;
}

TEST_F(RowMajor, SameResultsAsColumnStorage) {
  const int last = kovtest::world_size() - 1;
  // With one process, 0 and last are the same, and listing both would repeat each case.
  const std::vector<int> holders = last ? std::vector<int>{0, last} : std::vector<int>{0};
  for (const Case &c : cases())
    for (int holder : holders)
      for (Order order : {Order::rows, Order::alternating}) {
      SCOPED_TRACE(std::string(c.name) + " held by process " + std::to_string(holder) +
                   (order == Order::rows ? ", all by rows" : ", alternating"));
      // The reference is computed again for each holder and order, so both runs have their data on
      // the same process.
      const Result want = run(c, Order::columns, holder), got = run(c, order, holder);
      // Every case succeeds on operands stored by columns, so that the
      // comparison below compares results.
      EXPECT_EQ(std::count(want.codes.begin(), want.codes.end(), 0),
                static_cast<long>(want.codes.size()));
      EXPECT_EQ(got.codes, want.codes);
      // The sizes are asserted, not just expected, because the loops below index got by the sizes
      // of want.
      ASSERT_EQ(got.arrays.size(), want.arrays.size());
      for (size_t k = 0; k < want.arrays.size(); ++k) {
        ASSERT_EQ(got.arrays[k].size(), want.arrays[k].size());
        // Starting scale at 1 makes the bound absolute, 1e-13, for outputs below 1 and relative
        // above: a largest value of 250 allows 2.5e-11. Exact equality is not asked for, as
        // another storage order can change the order of summation and so the rounding.
        double diff = 0, scale = 1;
        for (size_t i = 0; i < want.arrays[k].size(); ++i) {
          diff = std::max(diff, std::abs(got.arrays[k][i] - want.arrays[k][i]));
          scale = std::max(scale, std::abs(want.arrays[k][i]));
        }
        EXPECT_LE(diff, 1e-13 * scale) << "output " << k;
      }
      }
}

}  // namespace
