// Storage conversion of sparse matrices: every route on a 200 x 150
// matrix in the four floating types against the dense image the test
// writes, bit for bit; where each result lies and in which order a
// coordinate result keeps its entries; the refusals in one table with
// their argument positions; an integer matrix on every route; the twin's
// partitions; and the memory of a conversion to blocks.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "sparse_records.h"
#include "sparse_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_sparse_convert.h"
#include "vrenk_sparse_kernels.h"

extern "C" void kov_convert_sparse_(KOV_array_t *A, KOV_array_t *B, int *stype, int *mb, int *nb,
                                    int *rpntr, int *cpntr, int *ierr);

namespace {

using namespace sp;

class ConvertSparse : public movers::Session {};

constexpr int kM = 200, kN = 150;

// The value of entry e, distinct, signed and fractional; complex ones
// with an imaginary part of their own.
template <class T>
T value(int e) {
  const double v = (e % 2 ? -1.0 : 1.0) * (e + 1) * 0.375;
  if constexpr (kov::is_complex_v<T>)
    return T{static_cast<kov::real_t<T>>(v), static_cast<kov::real_t<T>>(e * 0.125 - 3)};
  else
    return static_cast<T>(v);
}

// A fixed pseudo-random pattern of distinct positions, about one in
// seven, with an empty row and an empty column; triples in row order.
struct Pattern {
  int m = kM, n = kN;
  std::vector<int32_t> rows, cols;
  Pattern() {
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        const unsigned h = (static_cast<unsigned>(i) * 2654435761u) ^ (static_cast<unsigned>(j) * 40503u);
        const bool last = j == n - 1 && i % 5 == 0;  // the last column is used
        if (!last && (i == 17 || j == 33 || (h >> 7) % 7)) continue;
        rows.push_back(i);
        cols.push_back(j);
      }
  }
  int nnz() const { return static_cast<int>(rows.size()); }
};

const Pattern &pattern() {
  static const Pattern p;
  return p;
}

// The dense image of a gathered matrix: zeros, then each entry (or block
// position) at its place.
template <class T>
struct Image {
  int m, n;
  std::vector<T> a;
  Image(int m_, int n_) : m(m_), n(n_), a(static_cast<size_t>(m_) * n_, T{}) {}
  void set(int i, int j, const T &v) { a[static_cast<size_t>(i) * n + j] = v; }
  bool operator==(const Image &o) const {
    return m == o.m && n == o.n && std::memcmp(a.data(), o.a.data(), a.size() * sizeof(T)) == 0;
  }
};

// The whole coordinate triples of a COO matrix, rank 0's first.
struct Triples {
  std::vector<int32_t> rows, cols;
  std::vector<unsigned char> vals;
};
Triples whole_coo(Sparse_desc_p s) {
  Triples t{std::vector<int32_t>(s->nnz), std::vector<int32_t>(s->nnz),
            std::vector<unsigned char>(static_cast<size_t>(s->nnz) * s->size + 1)};
  sparse_index_record w{0, 0, 0, t.rows.data(), t.cols.data(), t.vals.data()};
  KOV_i_gather_matrix_coo(1, 0, s, &w);
  return t;
}

// The whole VBR arrays of a VBR matrix.
struct Blocks {
  int mb, nb, nnzb;
  std::vector<int32_t> rpntr, cpntr, bpntr, bindx, indx;
  std::vector<unsigned char> val;
};
Blocks whole_vbr(Sparse_desc_p s) {
  const auto *d = static_cast<const spdescVBR *>(s->data);
  Blocks b{d->mb, d->nb, d->nnzb, std::vector<int32_t>(d->mb + 1), std::vector<int32_t>(d->nb + 1),
           std::vector<int32_t>(d->mb + 1), std::vector<int32_t>(d->nnzb + 1),
           std::vector<int32_t>(d->nnzb + 1), std::vector<unsigned char>(static_cast<size_t>(s->nnz) * s->size + 1)};
  sparse_vbr_record w{d->mb, d->nb, d->nnzb, 0, b.rpntr.data(), b.cpntr.data(), b.bpntr.data(),
                      b.bindx.data(), b.indx.data(), b.val.data()};
  KOV_i_gather_matrix_vbr(1, 0, s, &w);
  return b;
}

template <class T>
Image<T> image(KOV_array_t A) {
  Sparse_desc_p s = sparse(A);
  Image<T> im(s->m, s->n);
  auto put = [&](const int32_t *rows, const int32_t *cols, const void *vals, int nnz) {
    for (int k = 0; k < nnz; ++k) {
      T v;
      std::memcpy(&v, static_cast<const unsigned char *>(vals) + sizeof(T) * k, sizeof(T));
      im.set(rows[k], cols[k], v);
    }
  };
  if (s->stype == KOV_SPARSE_COO) {
    Triples t = whole_coo(s);
    put(t.rows.data(), t.cols.data(), t.vals.data(), s->nnz);
  } else if (s->stype == KOV_SPARSE_CSR || s->stype == KOV_SPARSE_CSC) {
    std::vector<int32_t> ptr, idx;
    std::vector<unsigned char> vals(static_cast<size_t>(s->nnz) * sizeof(T) + 1);
    if (s->stype == KOV_SPARSE_CSR) {
      ptr.resize(s->m + 1);
      idx.resize(s->nnz + 1);
      sparse_index_record w{0, 0, 0, ptr.data(), idx.data(), vals.data()};
      KOV_i_gather_matrix_csr(1, 0, s, &w);
    } else {
      auto *c = static_cast<const Sparse_index_t *>(s->data);
      ptr = ints(c->index1, s->n + 1);
      idx = ints(c->index2, s->nnz);
      std::memcpy(vals.data(), c->values, sizeof(T) * s->nnz);
    }
    const int lines = s->stype == KOV_SPARSE_CSR ? s->m : s->n;
    std::vector<int32_t> expanded(s->nnz + 1);
    for (int i = 0; i < lines; ++i)
      for (int k = ptr[i]; k < ptr[i + 1]; ++k) expanded[k] = i;
    if (s->stype == KOV_SPARSE_CSR)
      put(expanded.data(), idx.data(), vals.data(), s->nnz);
    else
      put(idx.data(), expanded.data(), vals.data(), s->nnz);
  } else {
    Blocks b = whole_vbr(s);
    for (int I = 0; I < b.mb; ++I) {
      const int h = b.rpntr[I + 1] - b.rpntr[I];
      int at = b.indx[b.bpntr[I]];
      for (int k = b.bpntr[I]; k < b.bpntr[I + 1]; ++k)
        for (int c = b.cpntr[b.bindx[k]]; c < b.cpntr[b.bindx[k] + 1]; ++c)
          for (int l = 0; l < h; ++l, ++at) {
            T v;
            std::memcpy(&v, b.val.data() + sizeof(T) * at, sizeof(T));
            im.set(b.rpntr[I] + l, c, v);
          }
    }
  }
  return im;
}

// The pattern's image with value(e) at entry e of row order.
template <class T>
Image<T> expected() {
  const Pattern &p = pattern();
  Image<T> im(p.m, p.n);
  for (int e = 0; e < p.nnz(); ++e) im.set(p.rows[e], p.cols[e], value<T>(e));
  return im;
}

// The pattern as a matrix of form stype (VBR through a found partition
// from CSR). COO triples come in a shuffled order; CSC columns list their
// rows descending, so that a conversion must sort them.
template <class T>
KOV_array_t source(int stype) {
  const Pattern &p = pattern();
  const int nnz = p.nnz();
  std::vector<T> vals(nnz);
  for (int e = 0; e < nnz; ++e) vals[e] = value<T>(e);
  Arrays in;
  KOV_array_t A = nullptr;
  if (stype == KOV_SPARSE_COO) {
    std::vector<int> order(nnz);
    std::iota(order.begin(), order.end(), 0);
    for (int e = 0; e < nnz; ++e) std::swap(order[e], order[(e * 7919 + 13) % nnz]);
    std::vector<int32_t> r, c;
    std::vector<T> v;
    for (int e : order) {
      r.push_back(p.rows[e]);
      c.push_back(p.cols[e]);
      v.push_back(vals[e]);
    }
    in.index1 = line(r);
    in.index2 = line(c);
    in.values = line(v);
  } else if (stype == KOV_SPARSE_CSC) {
    std::vector<int32_t> ptr(p.n + 1, 0), r;
    std::vector<T> v;
    for (int j = 0; j < p.n; ++j) {
      for (int e = nnz - 1; e >= 0; --e)
        if (p.cols[e] == j) {
          r.push_back(p.rows[e]);
          v.push_back(vals[e]);
        }
      ptr[j + 1] = static_cast<int32_t>(r.size());
    }
    in.index1 = line(ptr);
    in.index2 = line(r);
    in.values = line(v);
  } else {
    std::vector<int32_t> ptr(p.m + 1, 0);
    for (int e = 0; e < nnz; ++e) ++ptr[p.rows[e] + 1];
    for (int i = 0; i < p.m; ++i) ptr[i + 1] += ptr[i];
    in.index1 = line(ptr);
    in.index2 = line(p.cols);
    in.values = line(vals);
  }
  const int declared = stype == KOV_SPARSE_VBR ? KOV_SPARSE_CSR : stype;
  EXPECT_EQ(KOV_declare_sparse(&A, declared, p.m, p.n, in.index1, in.index2, in.values), 0);
  if (stype != KOV_SPARSE_VBR) return A;
  KOV_array_t V = nullptr;
  EXPECT_EQ(KOV_convert_sparse(A, &V, KOV_SPARSE_VBR, 0, 0, nullptr, nullptr), 0);
  KOV_free_sparse(&A);
  return V;
}

// Whether the coordinate triples are in row order, each position once
// (by_columns: columns never decrease, rows in the source's order).
bool ordered(const Triples &t, bool by_columns) {
  for (size_t k = 1; k < t.rows.size(); ++k) {
    if (by_columns ? t.cols[k] < t.cols[k - 1]
                   : std::make_pair(t.rows[k], t.cols[k]) <= std::make_pair(t.rows[k - 1], t.cols[k - 1]))
      return false;
  }
  return true;
}

// Bits of every array a matrix holds on this process, to tell that a
// conversion left its source alone.
std::vector<unsigned char> local_bits(KOV_array_t A) {
  Sparse_desc_p s = sparse(A);
  std::vector<unsigned char> b(reinterpret_cast<unsigned char *>(s), reinterpret_cast<unsigned char *>(s) + sizeof(*s));
  auto add = [&](const void *p, long bytes) {
    b.insert(b.end(), static_cast<const unsigned char *>(p), static_cast<const unsigned char *>(p) + bytes);
  };
  auto add_record = [&](const Sparse_index_t *r, long n1) {
    add(r->index1, 4 * n1);
    add(r->index2, 4L * r->nnz);
    add(r->values, static_cast<long>(s->size) * r->nnz);
  };
  if (s->stype == KOV_SPARSE_COO) add_record(static_cast<spdescCOO *>(s->data)->local, static_cast<spdescCOO *>(s->data)->local->nnz);
  if (s->stype == KOV_SPARSE_CSR) add_record(static_cast<spdescCSR *>(s->data)->local, static_cast<spdescCSR *>(s->data)->local->m + 1);
  if (s->stype == KOV_SPARSE_CSC) add_record(static_cast<Sparse_index_t *>(s->data), s->n + 1);
  if (s->stype == KOV_SPARSE_VBR) {
    const sparse_vbr_record *l = static_cast<spdescVBR *>(s->data)->local;
    add(l->rpntr, 4L * (l->mb + 1));
    add(l->cpntr, 4L * (l->nb + 1));
    add(l->bpntr, 4L * (l->mb + 1));
    add(l->bindx, 4L * l->nnzb);
    add(l->indx, 4L * (l->nnzb + 1));
    add(l->val, static_cast<long>(s->size) * l->nnz);
  }
  return b;
}

const int kForms[] = {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_CSC, KOV_SPARSE_VBR};

template <class T>
void every_route() {
  const int P = world_size();
  const Image<T> want = expected<T>();
  for (int from : kForms) {
    KOV_array_t A = source<T>(from);
    ASSERT_NE(A, nullptr);
    ASSERT_TRUE(image<T>(A) == want) << "source form " << from;
    const std::vector<unsigned char> before = local_bits(A);
    for (int to : kForms) {
      if (to == from) continue;
      SCOPED_TRACE(testing::Message() << "from " << from << " to " << to << " type " << code_of<T>());
      KOV_array_t B = nullptr;
      ASSERT_EQ(KOV_convert_sparse(A, &B, to, 0, 0, nullptr, nullptr), 0);
      Sparse_desc_p b = sparse(B);
      EXPECT_EQ(b->stype, to);
      EXPECT_EQ(b->dtype, code_of<T>());
      const Image<T> got = image<T>(B);
      EXPECT_TRUE(everywhere(got == want));
      EXPECT_TRUE(everywhere(local_bits(A) == before));
      EXPECT_EQ(sparse(A)->stype, from);
      if (to == KOV_SPARSE_COO) {
        // Row order from CSR and VBR, column order from CSC, in blocks of
        // ceil(nnz / P) over every process.
        EXPECT_TRUE(ordered(whole_coo(b), from == KOV_SPARSE_CSC));
        EXPECT_EQ(b->nb, (b->nnz + P - 1) / P);
        const auto *coo = static_cast<const spdescCOO *>(b->data);
        int32_t offsets[8];
        kov::sparse::split_offsets(b->nnz, P, offsets);
        for (int q = 0; q < P; ++q) EXPECT_EQ(coo->nnz_per_proc[q], offsets[q + 1] - offsets[q]);
      }
      if (to == KOV_SPARSE_VBR) {
        // Every block position is a value and is counted.
        Blocks blocks = whole_vbr(b);
        EXPECT_EQ(b->nnz, blocks.indx[blocks.nnzb]);
        EXPECT_GE(b->nnz, pattern().nnz());
      } else if (from != KOV_SPARSE_VBR) {
        EXPECT_EQ(b->nnz, pattern().nnz());
      }
      if (to == KOV_SPARSE_CSR) {
        // Sorted rows, whatever the source's order.
        const Sparse_index_t *l = static_cast<spdescCSR *>(b->data)->local;
        bool sorted = true;
        for (int i = 0; i < l->m; ++i) sorted &= check_sorted_csr(l->index1[i], l->index1[i + 1], l->index2) == 1;
        EXPECT_TRUE(everywhere(sorted));
        if (from == KOV_SPARSE_VBR) {
          EXPECT_EQ(b->n, static_cast<spdescVBR *>(sparse(A)->data)->local->cpntr[static_cast<spdescVBR *>(sparse(A)->data)->nb]);
        }
      }
      KOV_free_sparse(&B);
    }
    KOV_free_sparse(&A);
  }
}

TEST_F(ConvertSparse, EveryRouteKeepsTheDenseImage) {
  every_route<float>();
  every_route<double>();
  every_route<KOV_cmpx8>();
  every_route<KOV_cmpx16>();
}

// The matrices of the refusals: a double COO, CSR and VBR source.
struct Sources {
  KOV_array_t coo = source<double>(KOV_SPARSE_COO);
  KOV_array_t vbr = source<double>(KOV_SPARSE_VBR);
  ~Sources() {
    KOV_free_sparse(&coo);
    KOV_free_sparse(&vbr);
  }
};

TEST_F(ConvertSparse, RefusalsNameTheirArgument) {
  Sources s;
  int zero[3] = {0, 10, kM}, one[3] = {1, 10, kM}, cols[3] = {0, 10, kN};
  struct Case {
    const char *what;
    KOV_array_t *A;
    int stype, mb, nb;
    int *rpntr, *cpntr;
    int code, position;
  } cases[] = {
      {"COO to COO", &s.coo, KOV_SPARSE_COO, 0, 0, nullptr, nullptr, KOV_ERR_SPARSE_FORMAT, 3},
      {"VBR to VBR", &s.vbr, KOV_SPARSE_VBR, 0, 0, nullptr, nullptr, KOV_ERR_SPARSE_FORMAT, 3},
      {"unknown target", &s.coo, 9, 0, 0, nullptr, nullptr, KOV_ERR_SPARSE_FORMAT, 3},
      {"mb 0 with nb 3", &s.coo, KOV_SPARSE_VBR, 0, 3, nullptr, nullptr, KOV_ERR_ARG_RANGE_INV, 4},
      {"mb m + 1", &s.coo, KOV_SPARSE_VBR, kM + 1, 2, zero, cols, KOV_ERR_ARG_RANGE_INV, 4},
      {"nb n + 1", &s.coo, KOV_SPARSE_VBR, 2, kN + 1, zero, cols, KOV_ERR_ARG_RANGE_INV, 5},
      {"null rpntr", &s.coo, KOV_SPARSE_VBR, 2, 2, nullptr, cols, KOV_ERR_ARG_NULL, 6},
      {"null rpntr, cpntr from 1", &s.coo, KOV_SPARSE_VBR, 2, 2, nullptr, one, KOV_ERR_ARG_RANGE_INV, 7},
      {"rpntr from 1", &s.coo, KOV_SPARSE_VBR, 2, 2, one, cols, KOV_ERR_ARG_RANGE_INV, 6},
      {"null cpntr", &s.coo, KOV_SPARSE_VBR, 2, 2, zero, nullptr, KOV_ERR_ARG_NULL, 7},
      {"cpntr from 1", &s.coo, KOV_SPARSE_VBR, 2, 2, zero, one, KOV_ERR_ARG_RANGE_INV, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KOV_array_t B = nullptr;
    EXPECT_EQ(KOV_convert_sparse(*c.A, &B, c.stype, c.mb, c.nb, c.rpntr, c.cpntr), c.code);
    EXPECT_EQ(B, nullptr);
    int mb = c.mb, nb = c.nb, position = 0;
    EXPECT_EQ(KOV_i_convert_sparse_check_args(sparse(*c.A), c.stype, &mb, &nb, c.rpntr, c.cpntr, 1,
                                              &position),
              c.code);
    EXPECT_EQ(position, c.position);
  }
  int position = 0, mb = 0, nb = 0;
  EXPECT_EQ(KOV_i_convert_sparse_check_args(nullptr, KOV_SPARSE_CSR, &mb, &nb, nullptr, nullptr, 1, &position),
            KOV_ERR_ARG_NULL);
  EXPECT_EQ(position, 1);
  // The twin's first entries are 1.
  int mb1 = 2, nb1 = 2;
  EXPECT_EQ(KOV_i_convert_sparse_check_args(sparse(s.coo), KOV_SPARSE_VBR, &mb1, &nb1, zero, one, 0, &position),
            KOV_ERR_ARG_RANGE_INV);
  EXPECT_EQ(position, 6);
  EXPECT_EQ(KOV_i_convert_sparse_check_args(sparse(s.coo), KOV_SPARSE_VBR, &mb1, &nb1, one, zero, 0, &position),
            KOV_ERR_ARG_RANGE_INV);
  EXPECT_EQ(position, 7);
}

// An integer matrix in each form: 12 on every route, through the entry
// and directly, and nothing made.
TEST_F(ConvertSparse, IntegerMatricesConvertNowhere) {
  const Pattern &p = pattern();
  std::vector<int32_t> ptr(p.m + 1, 0), vals(p.nnz());
  for (int e = 0; e < p.nnz(); ++e) {
    ++ptr[p.rows[e] + 1];
    vals[e] = e;
  }
  for (int i = 0; i < p.m; ++i) ptr[i + 1] += ptr[i];
  Arrays coo_in, csr_in;
  coo_in.index1 = line(p.rows);
  coo_in.index2 = line(p.cols);
  coo_in.values = line(vals);
  csr_in.index1 = line(ptr);
  csr_in.index2 = line(p.cols);
  csr_in.values = line(vals);
  KOV_array_t coo = nullptr, csr = nullptr, csc = nullptr, vbr = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&coo, KOV_SPARSE_COO, p.m, p.n, coo_in.index1, coo_in.index2, coo_in.values), 0);
  ASSERT_EQ(KOV_declare_sparse(&csr, KOV_SPARSE_CSR, p.m, p.n, csr_in.index1, csr_in.index2, csr_in.values), 0);
  // CSC: the transpose's pointers over the same arrays, m and n exchanged.
  ASSERT_EQ(KOV_declare_sparse(&csc, KOV_SPARSE_CSC, p.n, p.m, csr_in.index1, csr_in.index2, csr_in.values), 0);
  // VBR: one 2 x 3 block of integers on the values' grid.
  int32_t rpntr[] = {0, 2}, cpntr[] = {0, 3}, bpntr[] = {0, 1}, bindx[] = {0}, indx[] = {0, 6};
  int32_t val[] = {1, 2, 3, 4, 5, 6};
  sparse_vbr_record rec{1, 1, 1, 6, rpntr, cpntr, bpntr, bindx, indx, val};
  ASSERT_EQ(KOV_i_declare_rep_vbr(&vbr, KOV_TYPE_INT4, desc(csr_in.values)->procgrid_descriptor, 2, 3, &rec), 0);
  using Plain = int (*)(Sparse_desc_p, KOV_array_t *);
  using Blocked = int (*)(Sparse_desc_p, KOV_array_t *, int, int, const int32_t *, const int32_t *);
  struct Route {
    KOV_array_t *A;
    int to;
    Plain plain;
    Blocked blocked;
  } routes[] = {
      {&coo, KOV_SPARSE_CSR, KOV_i_spcvt_coo2csr, nullptr}, {&coo, KOV_SPARSE_CSC, KOV_i_spcvt_coo2csc, nullptr},
      {&coo, KOV_SPARSE_VBR, nullptr, KOV_i_spcvt_coo2vbr}, {&csr, KOV_SPARSE_COO, KOV_i_spcvt_csr2coo, nullptr},
      {&csr, KOV_SPARSE_CSC, KOV_i_spcvt_csr2csc, nullptr}, {&csr, KOV_SPARSE_VBR, nullptr, KOV_i_spcvt_csr2vbr},
      {&csc, KOV_SPARSE_COO, KOV_i_spcvt_csc2coo, nullptr}, {&csc, KOV_SPARSE_CSR, KOV_i_spcvt_csc2csr, nullptr},
      {&csc, KOV_SPARSE_VBR, nullptr, KOV_i_spcvt_csc2vbr}, {&vbr, KOV_SPARSE_COO, KOV_i_spcvt_vbr2coo, nullptr},
      {&vbr, KOV_SPARSE_CSR, KOV_i_spcvt_vbr2csr, nullptr}, {&vbr, KOV_SPARSE_CSC, KOV_i_spcvt_vbr2csc, nullptr},
  };
  for (const Route &r : routes) {
    SCOPED_TRACE(testing::Message() << "from " << sparse(*r.A)->stype << " to " << r.to);
    KOV_array_t B = nullptr;
    EXPECT_EQ(KOV_convert_sparse(*r.A, &B, r.to, 0, 0, nullptr, nullptr), KOV_ERR_ARG_DTYPE);
    EXPECT_EQ(r.plain ? r.plain(sparse(*r.A), &B) : r.blocked(sparse(*r.A), &B, 0, 0, nullptr, nullptr),
              KOV_ERR_ARG_DTYPE);
    EXPECT_EQ(B, nullptr);
  }
  for (KOV_array_t *A : {&coo, &csr, &csc, &vbr}) KOV_free_sparse(A);
}

// The twin: -1, -1 finds the partition the C entry finds; a 1-based
// partition gives the matrix the C entry gives for the 0-based one and
// leaves the caller's arrays alone; the short form stores its code
// through its fourth argument.
TEST_F(ConvertSparse, TwinPartitionsMatchTheCEntry) {
  KOV_array_t A = source<double>(KOV_SPARSE_CSR);
  auto same = [](KOV_array_t X, KOV_array_t Y) {
    Blocks x = whole_vbr(sparse(X)), y = whole_vbr(sparse(Y));
    return sparse(X)->nnz == sparse(Y)->nnz && x.rpntr == y.rpntr && x.cpntr == y.cpntr && x.bpntr == y.bpntr &&
           x.bindx == y.bindx && x.indx == y.indx && x.val == y.val;
  };
  int vbr = KOV_SPARSE_VBR, ierr = -7;
  KOV_array_t C = nullptr, F = nullptr;
  ASSERT_EQ(KOV_convert_sparse(A, &C, KOV_SPARSE_VBR, 0, 0, nullptr, nullptr), 0);
  int mb = -1, nb = -1, r1[] = {-1}, c1[] = {-1};
  kov_convert_sparse_(&A, &F, &vbr, &mb, &nb, r1, c1, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_TRUE(everywhere(same(C, F)));
  EXPECT_EQ(mb, -1);
  KOV_free_sparse(&C);
  KOV_free_sparse(&F);

  int rp0[] = {0, 50, 120, 200}, cp0[] = {0, 30, 31, 150};
  int rp1[] = {1, 51, 121, 201}, cp1[] = {1, 31, 32, 151};
  const std::vector<int> rp1_before(rp1, rp1 + 4), cp1_before(cp1, cp1 + 4);
  ASSERT_EQ(KOV_convert_sparse(A, &C, KOV_SPARSE_VBR, 3, 3, rp0, cp0), 0);
  mb = 3;
  nb = 3;
  kov_convert_sparse_(&A, &F, &vbr, &mb, &nb, rp1, cp1, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_TRUE(everywhere(same(C, F)));
  EXPECT_EQ(whole_vbr(sparse(F)).rpntr, std::vector<int32_t>(rp0, rp0 + 4));
  EXPECT_EQ(std::vector<int>(rp1, rp1 + 4), rp1_before);
  EXPECT_EQ(std::vector<int>(cp1, cp1 + 4), cp1_before);
  EXPECT_TRUE(everywhere(image<double>(F) == expected<double>()));
  KOV_free_sparse(&C);
  KOV_free_sparse(&F);

  // The short form: (A, B, stype, ierr).
  int csc = KOV_SPARSE_CSC, csr = KOV_SPARSE_CSR, code = -7;
  kov_convert_sparse_(&A, &F, &csc, &code, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(code, 0);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(sparse(F)->stype, KOV_SPARSE_CSC);
  KOV_free_sparse(&F);
  kov_convert_sparse_(&A, &F, &csr, &code, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(code, KOV_ERR_SPARSE_FORMAT);
  EXPECT_EQ(F, nullptr);
  KOV_free_sparse(&A);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The process's address space in bytes.
long address_space() {
  std::ifstream in("/proc/self/statm");
  long pages = 0;
  in >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// A 10^5 x 10^5 band of 5 10^5 entries becomes VBR under an address-space
// limit of 256 MB above what the process already has: room for the
// blocks' values and the whole record many times over, and far below the
// m x n values a dense reserve would take.
TEST_F(ConvertSparse, BlockConversionMemoryFollowsTheBlocks) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  const int m = 100000;
  std::vector<int32_t> ptr{0}, cols;
  for (int i = 0; i < m; ++i) {
    for (int j = std::max(0, i - 2); j <= std::min(m - 1, i + 2); ++j) cols.push_back(j);
    ptr.push_back(static_cast<int32_t>(cols.size()));
  }
  std::vector<double> vals(cols.size(), 1.5);
  Arrays in;
  in.index1 = line(ptr);
  in.index2 = line(cols);
  in.values = line(vals);
  KOV_array_t A = nullptr, B = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_CSR, m, m, in.index1, in.index2, in.values), 0);
  struct rlimit old {};
  getrlimit(RLIMIT_AS, &old);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(address_space()) + (256L << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const int rc = KOV_convert_sparse(A, &B, KOV_SPARSE_VBR, 0, 0, nullptr, nullptr);
  setrlimit(RLIMIT_AS, &old);
  ASSERT_EQ(rc, 0);
  // The band's rows differ in pattern and its columns are all
  // boundaries: one block per entry.
  EXPECT_EQ(sparse(B)->nnz, static_cast<int>(cols.size()));
  KOV_free_sparse(&B);
  KOV_free_sparse(&A);
}

}  // namespace
