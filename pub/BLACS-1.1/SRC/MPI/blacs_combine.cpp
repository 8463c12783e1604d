// Typed combines: every process of a scope (row, column or all) supplies
// an m x n matrix, and the element-wise sum, absolute maximum or absolute
// minimum lands on one destination process or on every process of the
// scope. The matrix becomes one contiguous vector per process (in place
// when it already is one), which MPI's own reduction (blank topology) or
// one of the layer's combine patterns reduces; the absolute operations can
// report, element by element, the grid coordinates of the process whose
// element won.
//
// The MPI objects of a combine are kept between calls. The user operator
// of an element kind, function and location flag is made by the first
// combine that needs it; the datatype of a location payload (the elements,
// then their distances) by the first combine of its element kind and
// count, for up to kMaxLocTypes (64) distinct payloads per process, beyond
// which a combine makes and frees its own as it always could. A kept object
// is never replaced or freed while MPI runs, so a handle that one thread
// has taken stays valid while another adds to the lists, and lookups need
// no lock; an attribute of MPI_COMM_SELF frees them all when MPI is
// finalised. Results and messages are those of objects made afresh for
// every call.
#include <atomic>
#include <cstddef>
#include <mutex>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"

namespace {

class Kept {
 public:
  static Kept &get() {
    // Never destroyed: the release at finalisation may come after static
    // destruction began.
    static Kept *k = new Kept;
    return *k;
  }

  MPI_Op op(MPI_User_function *f) {
    // Entries are only ever appended while MPI runs, each published by its
    // count, so a lookup reads without the lock.
    const int n = nops_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
      if (ops_[i].f == f) return ops_[i].op;
    std::lock_guard<std::mutex> lock(mutex_);
    const int m = nops_.load(std::memory_order_relaxed);
    for (int i = 0; i < m; ++i)
      if (ops_[i].f == f) return ops_[i].op;
    MPI_Op op;
    MPI_Op_create(f, 1, &op);
    // Every operator of every element kind fits, so none is made twice.
    ops_[m] = {f, op};
    nops_.store(m + 1, std::memory_order_release);
    watch_finalize();
    return op;
  }

  // The datatype of N elements of etype followed, idist bytes from the
  // start, by N unsigned shorts; *own tells the caller to free it.
  MPI_Datatype loc_type(MPI_Datatype etype, int N, MPI_Aint idist, bool *own) {
    *own = false;
    const int n = ntypes_.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
      if (types_[i].etype == etype && types_[i].count == N) return types_[i].type;
    std::lock_guard<std::mutex> lock(mutex_);
    const int m = ntypes_.load(std::memory_order_relaxed);
    for (int i = n; i < m; ++i)
      if (types_[i].etype == etype && types_[i].count == N) return types_[i].type;
    int blocks[2] = {N, N};
    MPI_Aint displs[2] = {0, idist};
    MPI_Datatype types[2] = {etype, MPI_UNSIGNED_SHORT};
    MPI_Datatype t;
    MPI_Type_create_struct(2, blocks, displs, types, &t);
    MPI_Type_commit(&t);
    if (m == kMaxLocTypes) {
      *own = true;
      return t;
    }
    types_[m] = {etype, N, t};
    ntypes_.store(m + 1, std::memory_order_release);
    watch_finalize();
    return t;
  }

 private:
  // Six element kinds with at most five MPI adapters each.
  static constexpr int kMaxOps = 30;
  static constexpr int kMaxLocTypes = 64;
  struct KeptOp {
    MPI_User_function *f;
    MPI_Op op;
  };
  struct KeptType {
    MPI_Datatype etype;
    int count;
    MPI_Datatype type;
  };

  // Called with the mutex held, after an object was kept.
  void watch_finalize() {
    if (watching_) return;
    int key = MPI_KEYVAL_INVALID;
    MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, release, &key, nullptr);
    MPI_Comm_set_attr(MPI_COMM_SELF, key, nullptr);
    MPI_Comm_free_keyval(&key);
    watching_ = true;
  }

  // MPI_Finalize deletes MPI_COMM_SELF's attributes first, while every
  // other call is already over.
  static int release(MPI_Comm, int, void *, void *) {
    Kept &k = get();
    std::lock_guard<std::mutex> lock(k.mutex_);
    for (int i = 0; i < k.nops_.load(); ++i) MPI_Op_free(&k.ops_[i].op);
    for (int i = 0; i < k.ntypes_.load(); ++i) MPI_Type_free(&k.types_[i].type);
    k.nops_.store(0);
    k.ntypes_.store(0);
    k.watching_ = false;
    return MPI_SUCCESS;
  }

  std::mutex mutex_;
  std::atomic<int> nops_{0}, ntypes_{0};
  KeptOp ops_[kMaxOps];
  KeptType types_[kMaxLocTypes];
  bool watching_ = false;
};

enum class Fn { sum, amx, amn };

// The operators of one element kind and their MPI adapters, by function
// and by whether locations travel along.
template <class T>
struct Ops;
#define KOV_COMBINE_OPS(L, S, T)                                                           \
  template <>                                                                              \
  struct Ops<T> {                                                                          \
    static constexpr VVFUNPTR pattern[3][2] = {{BI_##L##vvsum, BI_##L##vvsum},             \
                                               {BI_##L##vvamx2, BI_##L##vvamx},            \
                                               {BI_##L##vvamn2, BI_##L##vvamn}};           \
    static constexpr MPI_User_function *mpi[3][2] = {{BI_##L##MPI_sum, BI_##L##MPI_sum},   \
                                                     {BI_##L##MPI_amx2, BI_##L##MPI_amx},  \
                                                     {BI_##L##MPI_amn2, BI_##L##MPI_amn}}; \
  };
KOV_FAMILY_TYPES(KOV_COMBINE_OPS)
#undef KOV_COMBINE_OPS

// What one element kind needs: its packing kernels (complex kinds pack as
// reals of the same component width with twice the rows), its operators
// and their MPI adapters.
template <class T>
struct Kind {
  using Item = typename kov::Elem<T>::real;
  static constexpr int kRows = kov::Elem<T>::factor;
  static void pack(int m, int n, T *A, int lda, char *v) {
    BI_mvcopy(kRows * m, n, reinterpret_cast<Item *>(A), kRows * lda, reinterpret_cast<Item *>(v));
  }
  static void unpack(int m, int n, T *A, int lda, char *v) {
    BI_vmcopy(kRows * m, n, reinterpret_cast<Item *>(A), kRows * lda, reinterpret_cast<Item *>(v));
  }
  static VVFUNPTR pattern_op(Fn f, bool loc) { return Ops<T>::pattern[static_cast<int>(f)][loc]; }
  // nullptr: the predefined MPI_SUM serves (every kind but the complex ones).
  static MPI_User_function *mpi_op(Fn f, bool loc) {
    if (f == Fn::sum && kRows == 1) return nullptr;
    return Ops<T>::mpi[static_cast<int>(f)][loc];
  }
};

// Request space of the call's own buffer record: on the stack for the
// usual process counts.
class Requests {
 public:
  explicit Requests(int n) : p_(n <= kLocal ? local_ : new MPI_Request[n]) {}
  ~Requests() {
    if (p_ != local_) delete[] p_;
  }
  Requests(const Requests &) = delete;
  Requests &operator=(const Requests &) = delete;
  MPI_Request *get() { return p_; }

 private:
  static constexpr int kLocal = 64;
  MPI_Request local_[kLocal];
  MPI_Request *p_;
};

// Runs the pattern a topology letter names; any other letter ends the job.
void run_pattern(BlacsContext *c, char top, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op,
                 int dest, const char *unit) {
  switch (top) {
    case 'i': BI_MringComb(c, bp, bp2, N, op, dest, 1); break;
    case 'd': BI_MringComb(c, bp, bp2, N, op, dest, -1); break;
    case 's': BI_MringComb(c, bp, bp2, N, op, dest, 2); break;
    case 'm': BI_MringComb(c, bp, bp2, N, op, dest, c->comb_nrings); break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      BI_TreeComb(c, bp, bp2, N, op, dest, top - '0' + 1);
      break;
    case 'f': BI_TreeComb(c, bp, bp2, N, op, dest, 0); break;
    case 't': BI_TreeComb(c, bp, bp2, N, op, dest, c->comb_nbranches); break;
    case 'h':
      // The exchange merges in a different order on every process, so it
      // serves only when everyone gets the result and need not agree bitwise.
      if (dest == -1 && !c->tops_coherent)
        BI_BeComb(c, bp, bp2, N, op);
      else
        BI_TreeComb(c, bp, bp2, N, op, dest, 2);
      break;
    default: BI_BlacsErr(BI_ContxtNum(c), 160, unit, "Unknown topology '%c'", top);
  }
}

template <class T>
void combine(Fn fn, int ConTxt, const char *scope, const char *top, int m, int n, T *A, int lda,
             int *rA, int *cA, int ldia, int rdest, int cdest, const char *unit) {
  using K = Kind<T>;
  Requests requests(BI_Np > 0 ? BI_Np : 1);
  BlacBuff aux{nullptr, 0, 0, requests.get(), MPI_DATATYPE_NULL, 0, nullptr, nullptr};

  char tp = BI_Lower(top);
  const char sc = BI_Lower(scope);
  BlacsContext *c = BI_Context(ConTxt, unit);
  const int ld = lda > m ? lda : m;
  const bool loc = fn != Fn::sum && ldia != -1;
  const int ldi = ldia > m ? ldia : m;

  const int trdest = cdest == -1 ? -1 : rdest;
  int dest;
  switch (sc) {
    case 'r':
      c->cur_scope = &c->row_scope;
      dest = trdest == -1 ? -1 : cdest;
      break;
    case 'c':
      c->cur_scope = &c->column_scope;
      dest = trdest;
      break;
    case 'a':
      c->cur_scope = &c->all_scope;
      dest = trdest == -1 ? -1 : trdest * c->row_scope.Np + cdest;
      break;
    default: BI_BlacsErr(ConTxt, 110, unit, "Unknown scope '%c'", sc);
  }
  BlacsScope *s = c->cur_scope;
  // Empty matrices and repeatable results take the layer's binary tree.
  if (tp == ' ' && (m < 1 || n < 1 || c->tops_repeat)) tp = '1';

  const int N = m * n;
  const size_t esize = sizeof(T);
  const size_t vbytes = esize * static_cast<size_t>(N > 0 ? N : 0);
  const MPI_Datatype etype = BI_ElementType<T>();
  // Location payload: the elements, then one 16-bit distance per element,
  // rounded up to the alignment of the element's widest component.
  const size_t idist = vbytes;
  const size_t round = esize > 8 ? 16 : 8;
  const size_t L = (idist + 2 * static_cast<size_t>(N > 0 ? N : 0) + round - 1) / round * round;

  BlacBuff *bp, *bp2;
  MPI_Datatype loctype = MPI_DATATYPE_NULL;
  bool own_loctype = false;
  if (!loc && (m == ld || n == 1)) {
    // Contiguous: reduced in place.
    aux.data = reinterpret_cast<char *>(A);
    bp = &aux;
    bp2 = nullptr;
  } else {
    bp = BI_GetBuff(static_cast<int>(2 * (loc ? L : vbytes)));
    bp2 = &aux;
    aux.data = bp->data + (loc ? L : vbytes);
    K::pack(m, n, A, ld, bp->data);
  }
  if (loc) {
    const int Np = s->Np, Iam = s->Iam;
    const auto mydist = static_cast<unsigned short>(dest == -1 ? Iam : (Np + Iam - dest) % Np);
    auto *d = reinterpret_cast<unsigned short *>(bp->data + idist);
    for (int k = 0; k < N; ++k) d[k] = mydist;
    loctype = Kept::get().loc_type(etype, N, static_cast<MPI_Aint>(idist), &own_loctype);
  }
  const MPI_Datatype btype = loc ? loctype : etype;
  const int bcount = loc ? 1 : N;
  bp->mpi_type = btype;
  bp->count = bcount;

  const bool receives = dest == -1 || s->Iam == dest;
  auto deliver = [&](char *result) {
    if (loc)
      BI_TransDist(c, sc, m, n, rA, cA, ldi,
                   reinterpret_cast<const unsigned short *>(result + idist), trdest, cdest);
    if (result != reinterpret_cast<char *>(A)) K::unpack(m, n, A, ld, result);
  };

  if (tp == ' ') {
    MPI_Op op = MPI_SUM;
    MPI_User_function *user = K::mpi_op(fn, loc);
    if (user) {
      if (loc) KOV_set_combinerval(N);
      op = Kept::get().op(user);
    }
    if (bp == &aux) {
      // The matrix itself is the vector: MPI reduces it in place.
      if (dest == -1)
        MPI_Allreduce(MPI_IN_PLACE, bp->data, bcount, btype, op, s->comm);
      else
        MPI_Reduce(receives ? MPI_IN_PLACE : bp->data, bp->data, bcount, btype, op, dest,
                   s->comm);
    } else {
      if (dest == -1)
        MPI_Allreduce(bp->data, bp2->data, bcount, btype, op, s->comm);
      else
        MPI_Reduce(bp->data, bp2->data, bcount, btype, op, dest, s->comm);
      if (receives) deliver(bp2->data);
    }
    if (own_loctype) MPI_Type_free(&loctype);
    if (BI_ActiveQ) BI_UpdateBuffs(nullptr);
    return;
  }

  if (!bp2) {
    bp2 = BI_GetBuff(static_cast<int>(vbytes));
    bp2->mpi_type = btype;
    bp2->count = bcount;
  } else {
    aux.mpi_type = btype;
    aux.count = bcount;
  }
  run_pattern(c, tp, bp, bp2, N, K::pattern_op(fn, loc), dest, unit);
  if (own_loctype) MPI_Type_free(&loctype);
  if (receives) deliver(bp->data);

  if (bp != &aux) {
    BI_UpdateBuffs(bp);
  } else {
    if (BI_ActiveQ) BI_UpdateBuffs(nullptr);
    BI_BuffIsFree(&aux, 1);
  }
}

}  // namespace

#define KOV_BLACS_COMBINE(L, S, T)                                                                 \
  extern "C" void C##L##gsum2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                               int lda, int rdest, int cdest) {                                   \
    combine<T>(Fn::sum, ConTxt, scope, top, m, n, A, lda, nullptr, nullptr, -1, rdest, cdest,     \
               #L "gsum2d_");                                                                      \
  }                                                                                                \
  extern "C" void C##L##gamx2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                               int lda, int *rA, int *cA, int ldia, int rdest, int cdest) {       \
    combine<T>(Fn::amx, ConTxt, scope, top, m, n, A, lda, rA, cA, ldia, rdest, cdest,             \
               #L "gamx2d_");                                                                      \
  }                                                                                                \
  extern "C" void C##L##gamn2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                               int lda, int *rA, int *cA, int ldia, int rdest, int cdest) {       \
    combine<T>(Fn::amn, ConTxt, scope, top, m, n, A, lda, rA, cA, ldia, rdest, cdest,             \
               #L "gamn2d_");                                                                      \
  }                                                                                                \
  extern "C" void L##gsum2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n,     \
                             T *A, int *lda, int *rdest, int *cdest, size_t, size_t) {            \
    combine<T>(Fn::sum, *ConTxt, scope, top, *m, *n, A, *lda, nullptr, nullptr, -1, *rdest,       \
               *cdest, #L "gsum2d_");                                                              \
  }                                                                                                \
  extern "C" void L##gamx2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n,     \
                             T *A, int *lda, int *rA, int *cA, int *ldia, int *rdest, int *cdest, \
                             size_t, size_t) {                                                    \
    combine<T>(Fn::amx, *ConTxt, scope, top, *m, *n, A, *lda, rA, cA, *ldia, *rdest, *cdest,      \
               #L "gamx2d_");                                                                      \
  }                                                                                                \
  extern "C" void L##gamn2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n,     \
                             T *A, int *lda, int *rA, int *cA, int *ldia, int *rdest, int *cdest, \
                             size_t, size_t) {                                                    \
    combine<T>(Fn::amn, *ConTxt, scope, top, *m, *n, A, *lda, rA, cA, *ldia, *rdest, *cdest,      \
               #L "gamn2d_");                                                                      \
  }

KOV_FAMILY_TYPES(KOV_BLACS_COMBINE)
