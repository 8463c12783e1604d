// Internal routines of the grid layer: datatypes of trapezoidal blocks,
// combine distances, context records, send buffers, reports and the
// layer's teardown, and the runtime hooks the layer calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bi_internal.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"
#include "vrenk_pub_threads.h"

using kovtest::Capture;

namespace {

int me() { return kovtest::world_rank(); }
int np() { return kovtest::world_size(); }

// The answers are thrown away; the call is made for its side effect of starting the layer, which
// the code after it needs.
void up() {
  int mypnum, nprocs;
  Cblacs_pinfo(&mypnum, &nprocs);
}

// The system context from Cblacs_get goes in through ctxt and gridinit overwrites the same
// variable with the new grid's context, so the two calls can't be swapped. "R" places the
// processes row by row. The caller owns the grid and has to leave it with Cblacs_gridexit.
int grid(int nprow, int npcol) {
  up();
  int ctxt = -1;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", nprow, npcol);
  return ctxt;
}

// MPI hands back a pointer to the attribute's value, not the value itself, and that pointer may be
// read only when flag is set. A missing attribute gives -1, which no valid tag bound equals.
int tag_upper_bound() {
  int *value = nullptr, flag = 0;
  MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &value, &flag);
  return flag ? *value : -1;
}

// The result follows comm's own rank order: out[i] is the world rank of process i of comm.
// Comparing two results therefore checks the order of the members as well as who they are.
std::vector<int> world_ranks(MPI_Comm comm) {
  int n = 0;
  MPI_Comm_size(comm, &n);
  std::vector<int> in(n), out(n);
  for (int i = 0; i < n; ++i) in[i] = i;
  VRENK_MPI_Comm_translate_ranks(comm, n, in.data(), MPI_COMM_WORLD, out.data());
  return out;
}

}  // namespace

// First in the program: sharing is on from the start.
TEST(BlacsHooks, SharingOfContextsEndsForGoodAtTheFirstShutdown) {
  EXPECT_EQ(KOV_i_blacs_context_status(), 1);
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(KOV_i_blacs_context_status(), 1);
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(KOV_i_blacs_context_status(), 0);
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(KOV_i_blacs_context_status(), 0);
  int map[1] = {0}, ctxt = -7;
  // The registry is called with the layer's lock held around both the entry and the lookup. Since
  // ctxt starts at -7, the checks below show that the lookup finds nothing and also leaves its
  // output alone.
  VRENK_thread_blacs_lock();
  KOV_i_blacs_context_register(1, 1, map, VRENK_COMM_WORLD, 3);
  const int hit = KOV_i_blacs_context_checkdup(1, 1, map, VRENK_COMM_WORLD, &ctxt);
  VRENK_thread_blacs_unlock();
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(ctxt, -7);
}

TEST(BlacsHooks, PummaContextStoredAndRead) {
  // The second argument chooses the direction: 1 stores, 0 reads. Ending with 0 shows that zero is
  // stored like other values and isn't taken for "nothing set", and -99 would show a read that
  // wrote nothing.
  for (int value : {5, -3, 0}) {
    int store = value, set = 1, read = -99, get = 0;
    pumma_i_ictxt_(&store, &set);
    pumma_i_ictxt_(&read, &get);
    EXPECT_EQ(read, value);
  }
}

TEST(BlacsHooks, LibraryBlacsCommunicatorLastsOneRunOfTheLibrary) {
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(KOV_i_MPI_get_blacs_comm(), VRENK_COMM_WORLD);
  MPI_Comm mine;
  MPI_Comm_dup(MPI_COMM_WORLD, &mine);
  KOV_i_MPI_set_blacs_comm(mine);
  EXPECT_EQ(KOV_i_MPI_get_blacs_comm(), mine);
  KOV_i_MPI_reset_blacs_comm();
  EXPECT_EQ(KOV_i_MPI_get_blacs_comm(), VRENK_COMM_WORLD);
  // Set a second time so that KOV_exit has a non-default communicator to drop. The communicator
  // stays the test's own, which is why it is freed at the end.
  KOV_i_MPI_set_blacs_comm(mine);
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(KOV_i_MPI_get_blacs_comm(), MPI_COMM_WORLD);
  // The next run carves its grids from its own world again.
  ASSERT_EQ(KOV_init(), 0);
  EXPECT_EQ(KOV_i_MPI_get_blacs_comm(), VRENK_COMM_WORLD);
  MPI_Comm_free(&mine);
}

namespace {

// Element (i, j) of an m x n trapezoid: the upper one keeps the rows above
// the diagonal that ends in the last column, the lower one the rows below
// the diagonal that ends in the last row; a unit diagonal is left out.
bool in_trapezoid(char uplo, char diag, int m, int n, int i, int j) {
  const int u = diag == 'u' ? 1 : 0;
  if (uplo == 'g') return true;
  // For a 4 x 2 block with its diagonal, m - n = 2, so column 0 keeps rows 0 to 2 and column 1
  // rows 0 to 3: lengths 3 and 4. A unit diagonal takes one row off both, giving 2 and 3.
  if (uplo == 'u') return i <= j + std::max(m - n, 0) - u;
  // For a 2 x 4 block with its diagonal, n - m = 2, so columns 0 to 2 keep both rows and column 3
  // only row 1. With lda 10 that last piece starts at 3 * 10 + 1 = 31. When n is not above m the
  // shift is 0 and the diagonal starts in the corner.
  return i >= j - std::max(n - m, 0) + u;
}

}  // namespace

TEST(BlacsDatatypes, TrapezoidsAndGeneralBlocks) {
  up();
  struct Case {
    char uplo, diag;
    int m, n, lda;
    std::vector<int> lengths, displacements;  // empty: not inspected
  } cases[] = {
      {'u', 'n', 4, 2, 10, {3, 4}, {0, 10}},
      {'u', 'u', 4, 2, 10, {2, 3}, {0, 10}},
      {'l', 'n', 2, 4, 10, {2, 2, 2, 1}, {0, 10, 20, 31}},
      {'l', 'u', 2, 4, 3, {}, {}},
      {'u', 'n', 3, 3, 3, {}, {}},
      {'u', 'u', 3, 3, 5, {}, {}},
      {'l', 'n', 3, 3, 4, {}, {}},
      {'l', 'u', 5, 3, 6, {}, {}},
      {'l', 'n', 5, 2, 5, {}, {}},
      {'u', 'n', 2, 5, 2, {}, {}},
      {'u', 'u', 2, 5, 4, {}, {}},
      {'u', 'n', 1, 1, 1, {}, {}},
      {'g', 'n', 3, 2, 5, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.uplo) + c.diag + " " + std::to_string(c.m) + "x" +
                 std::to_string(c.n) + " lda " + std::to_string(c.lda));
    int N = -1;
    MPI_Datatype t = c.uplo == 'g'
                         ? BI_GetMpiGeType(nullptr, c.m, c.n, c.lda, MPI_INT, &N)
                         : BI_GetMpiTrType(nullptr, c.uplo, c.diag, c.m, c.n, c.lda, MPI_INT, &N);
    // One element of the returned type covers the whole block, so the count for a transfer is 1
    // and not the number of matrix entries.
    EXPECT_EQ(N, 1);
    if (!c.lengths.empty()) {
      int ni, na, nd, combiner;
      MPI_Type_get_envelope(t, &ni, &na, &nd, &combiner);
      EXPECT_EQ(combiner, MPI_COMBINER_INDEXED);
      // An indexed type is described by its count, then the lengths, then the displacements: 2 * n
      // + 1 integers, or 5 for two columns. These are assertions because the slices below rely on
      // that layout.
      ASSERT_EQ(ni, 2 * c.n + 1);
      ASSERT_EQ(nd, 1);
      std::vector<int> ints(ni);
      MPI_Aint addresses[1];
      MPI_Datatype types[1];
      MPI_Type_get_contents(t, ni, na, nd, ints.data(), addresses, types);
      EXPECT_EQ(ints[0], c.n);
      EXPECT_EQ(std::vector<int>(ints.begin() + 1, ints.begin() + 1 + c.n), c.lengths);
      EXPECT_EQ(std::vector<int>(ints.begin() + 1 + c.n, ints.end()), c.displacements);
      EXPECT_EQ(types[0], MPI_INT);
    }
    // Packing a matrix of its own indices gives the trapezoid's indices,
    // column by column.
    std::vector<int> a(static_cast<size_t>(c.lda) * c.n), expected;
    for (size_t k = 0; k < a.size(); ++k) a[k] = static_cast<int>(k);
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i)
        if (in_trapezoid(c.uplo, c.diag, c.m, c.n, i, j)) expected.push_back(i + j * c.lda);
    int bytes = 0, size = -1;
    MPI_Type_size(t, &size);
    // The size of a type counts the selected entries only, not the gaps that lda leaves between
    // columns.
    EXPECT_EQ(size, static_cast<int>(sizeof(int) * expected.size()));
    MPI_Pack_size(1, t, MPI_COMM_SELF, &bytes);
    // The spare byte, like the spare element of got below, keeps the vector non-empty whatever the
    // size, so data() points at real storage. The one in got is removed before the comparison.
    std::vector<char> packed(bytes + 1);
    int position = 0;
    MPI_Pack(a.data(), 1, t, packed.data(), bytes, &position, MPI_COMM_SELF);
    std::vector<int> got(expected.size() + 1, -1);
    int back = 0;
    MPI_Unpack(packed.data(), position, &back, got.data(), static_cast<int>(expected.size()),
               MPI_INT, MPI_COMM_SELF);
    got.pop_back();
    EXPECT_EQ(got, expected);
    MPI_Type_free(&t);
  }
}

TEST(BlacsCombine, DistancesBecomeGridCoordinates) {
  // This process at (1, 2) of a 2 x 3 grid.
  BlacsContext rec{};
  rec.column_scope.Np = 2;
  rec.row_scope.Np = 3;
  rec.column_scope.Iam = 1;
  rec.row_scope.Iam = 2;
  // Distances count from the destination and wrap round the scope. In scope 'a' the destination
  // (1, 2) is number 1 * 3 + 2 = 5, and distance 2 gives 7 mod 6 = 1, which is (0, 1). In scope
  // 'r' only the column moves: (1 + 4) mod 3 = 2 in this process's row 1. A row destination of -1
  // counts from 0 instead. An unknown scope leaves the outputs at -9.
  struct Case {
    char scope;
    int rdest, cdest, d, row, col;
  } cases[] = {
      {'a', 1, 2, 2, 0, 1}, {'a', -1, 2, 4, 1, 1}, {'a', 0, 0, 7, 0, 1},
      {'r', 0, 1, 4, 1, 2}, {'r', -1, 2, 1, 1, 1}, {'c', 1, 0, 3, 0, 2},
      {'c', -1, 1, 1, 1, 2}, {'x', 0, 0, 1, -9, -9},
  };
  for (const Case &c : cases) {
    int r = -9, col = -9;
    const unsigned short d = static_cast<unsigned short>(c.d);
    BI_TransDist(&rec, c.scope, 1, 1, &r, &col, 1, &d, c.rdest, c.cdest);
    EXPECT_EQ(std::make_pair(r, col), std::make_pair(c.row, c.col))
        << c.scope << " " << c.rdest << "," << c.cdest << " d " << c.d;
  }
  // An m x n block of distances, outputs with a larger leading dimension.
  const int m = 2, n = 3, ldrc = 4;
  std::vector<unsigned short> dist(m * n);
  for (int k = 0; k < m * n; ++k) dist[k] = static_cast<unsigned short>(k);
  std::vector<int> rA(ldrc * n, -9), cA(ldrc * n, -9);
  BI_TransDist(&rec, 'a', m, n, rA.data(), cA.data(), ldrc, dist.data(), 0, 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < ldrc; ++i) {
      // k indexes the outputs with leading dimension 4, p the tightly packed distances with
      // leading dimension 2. With destination (0, 0) the distance p is itself the process number:
      // i = 1, j = 2 gives k = 9, p = 5 and so (1, 2). Rows 2 and 3 are padding and must keep
      // their -9.
      const int k = i + j * ldrc, p = i + j * m;
      EXPECT_EQ(rA[k], i < m ? p / 3 : -9) << i << "," << j;
      EXPECT_EQ(cA[k], i < m ? p % 3 : -9) << i << "," << j;
    }
}

TEST(BlacsContexts, RecordOfAGrid) {
  EXPECT_EQ(BI_ContxtNum(nullptr), -1);
  // The grid takes in all processes whatever their number: 4 make a 2 x 2 grid, 3 a 1 x 3 grid.
  // The checks below depend on this, since a process outside the grid would have no record to
  // inspect.
  const int nprow = np() % 2 == 0 ? 2 : 1, npcol = np() / nprow;
  const int ctxt = grid(nprow, npcol);
  ASSERT_GE(ctxt, 0);
  BlacsContext *c = BI_Context(ctxt);
  EXPECT_EQ(BI_ContxtNum(c), ctxt);
  const int myrow = me() / npcol, mycol = me() % npcol;
  struct Scope {
    const BlacsScope &s;
    int np, iam;
    std::vector<int> members;
  };
  // Expected members as world ranks in row-major order. Rank 3 of a 2 x 2 grid sits at (1, 1), so
  // its row is {2, 3} and its column {1, 3}.
  std::vector<int> row, col, all;
  for (int k = 0; k < npcol; ++k) row.push_back(myrow * npcol + k);
  for (int k = 0; k < nprow; ++k) col.push_back(k * npcol + mycol);
  for (int k = 0; k < nprow * npcol; ++k) all.push_back(k);
  const Scope scopes[] = {{c->row_scope, npcol, mycol, row},
                          {c->column_scope, nprow, myrow, col},
                          {c->all_scope, nprow * npcol, me(), all},
                          {c->pt2pt_scope, nprow * npcol, me(), all}};
  for (const Scope &s : scopes) {
    EXPECT_EQ(s.s.Np, s.np);
    EXPECT_EQ(s.s.Iam, s.iam);
    int rank = -1;
    MPI_Comm_rank(s.s.comm, &rank);
    EXPECT_EQ(rank, s.iam);
    EXPECT_EQ(world_ranks(s.s.comm), s.members);
    EXPECT_EQ(s.s.msg_id, 0);
    EXPECT_EQ(s.s.min_msg_id, 0);
    EXPECT_EQ(s.s.max_msg_id, tag_upper_bound());
  }
  int result = MPI_UNEQUAL;
  MPI_Comm_compare(c->pt2pt_scope.comm, c->all_scope.comm, &result);
  // Congruent means the same processes in the same order but a separate communicator, so
  // point-to-point messages can't match the traffic of the all scope even when tags coincide.
  EXPECT_EQ(result, MPI_CONGRUENT);
  EXPECT_EQ(c->bsbr_nrings, 1);
  EXPECT_EQ(c->comb_nrings, 1);
  EXPECT_EQ(c->bsbr_nbranches, 2);
  EXPECT_EQ(c->comb_nbranches, 2);
  EXPECT_EQ(c->tops_repeat, 0);
  EXPECT_EQ(c->tops_coherent, 0);

  // Message ids start again from the bottom at the tag upper bound.
  c->row_scope.msg_id = c->row_scope.max_msg_id - 1;
  // The upper bound itself is not handed out: after the bound minus 1 comes 0. The send and the
  // receive id are drawn from the same counter of the row scope, which is why the second call sees
  // the wrap caused by the first.
  EXPECT_EQ(Ckbsid(ctxt, "r"), tag_upper_bound() - 1);
  EXPECT_EQ(Ckbrid(ctxt, "r"), 0);
  Cblacs_gridexit(ctxt);
}

TEST(BlacsBuffers, ReadyBufferServesRequestsItCanHold) {
  up();
  // Buffers left by earlier tests would change which request is served from where, so they are
  // released first, waiting for those still in flight.
  Cblacs_freebuff(0, 1);
  ASSERT_EQ(BI_ReadyB, nullptr);
  BlacBuff *a = BI_GetBuff(100);
  EXPECT_EQ(a->length, 100);
  EXPECT_EQ(BI_ReadyB, a);
  EXPECT_EQ(BI_GetBuff(100), a);
  EXPECT_EQ(BI_GetBuff(80), a);
  // 200 exceeds the 100 bytes of the ready buffer, so a new one takes its place. The pointer a is
  // not used from here on.
  BlacBuff *b = BI_GetBuff(200);
  EXPECT_EQ(b->length, 200);
  EXPECT_EQ(BI_ReadyB, b);
  EXPECT_EQ(b->n_requests, 0);
  // With no requests pending the buffer is free whether the call may wait (1) or only looks (0).
  EXPECT_EQ(BI_BuffIsFree(b, 0), 1);
  EXPECT_EQ(BI_BuffIsFree(b, 1), 1);
  Cblacs_freebuff(0, 1);
  EXPECT_EQ(BI_ReadyB, nullptr);
}

namespace {

// Self traffic on a context's point-to-point scope.
struct SelfTraffic {
  // Declared before c because members are initialised in declaration order and c is looked up from
  // ctxt.
  int ctxt;
  BlacsContext *c;
  int self;

  SelfTraffic() : ctxt(grid(1, np())), c(BI_Context(ctxt)) {
    // The receive is posted through the context's current scope, while complete() sends on the
    // point-to-point communicator. Both have to be the same one or the messages would never match.
    c->cur_scope = &c->pt2pt_scope;
    self = c->pt2pt_scope.Iam;
  }
  ~SelfTraffic() { Cblacs_gridexit(ctxt); }

  // A receive the buffer waits on until complete(tag) sends to it.
  void post_receive(BlacBuff *b, int tag) {
    // The length is in bytes and the count in integers, so a 64-byte buffer waits for up to 16 of
    // them.
    b->count = b->length / static_cast<int>(sizeof(int));
    b->mpi_type = MPI_INT;
    BI_Arecv(c, self, tag, b);
  }
  void complete(int tag, int count) {
    // The payload is the tag repeated, so the buffer's contents tell which message arrived. The
    // receive must be posted beforehand, as a blocking send to oneself may otherwise never return,
    // and count must not exceed what was posted.
    std::vector<int> v(count, tag);
    MPI_Send(v.data(), count, MPI_INT, self, tag, c->pt2pt_scope.comm);
  }
  // Release passes until the queue holds at most `left` buffers.
  static void drain(int left = 0) {
    // The number of passes is bounded so that a request that never finishes ends in failed
    // expectations after the call and not in a hang.
    for (int pass = 0; pass < 100000; ++pass) {
      int queued = 0;
      for (BlacBuff *b = BI_ActiveQ; b; b = b->next) ++queued;
      if (queued <= left) return;
      // A null argument adds nothing to the queue; the pass only looks for buffers whose requests
      // have finished.
      BI_UpdateBuffs(nullptr);
    }
  }
};

}  // namespace

TEST(BlacsBuffers, FinishedSendsKeepTheLongestBufferReady) {
  SelfTraffic t;
  Cblacs_freebuff(t.ctxt, 1);
  ASSERT_EQ(BI_ReadyB, nullptr);
  ASSERT_EQ(BI_ActiveQ, nullptr);

  // A buffer in flight waits in the queue and leaves it as the ready buffer.
  BlacBuff *a = BI_GetBuff(64);
  t.post_receive(a, 1);
  EXPECT_EQ(a->n_requests, 1);
  BI_UpdateBuffs(a);
  EXPECT_EQ(BI_ReadyB, nullptr);
  EXPECT_EQ(BI_ActiveQ, a);
  EXPECT_EQ(BI_BuffIsFree(a, 0), 0);
  t.complete(1, 16);
  SelfTraffic::drain();
  EXPECT_EQ(BI_ReadyB, a);
  EXPECT_EQ(reinterpret_cast<int *>(a->data)[15], 1);

  // A send to this process from the ready buffer.
  std::vector<int> got(16, 0);
  MPI_Request r;
  // The receive is posted before the send so that the message to this same process has somewhere
  // to go.
  MPI_Irecv(got.data(), 16, MPI_INT, t.self, 2, t.c->pt2pt_scope.comm, &r);
  ASSERT_EQ(BI_GetBuff(64), a);
  std::fill_n(reinterpret_cast<int *>(a->data), 16, 2);
  a->count = 16;
  a->mpi_type = MPI_INT;
  BI_Asend(t.c, t.self, 2, a);
  EXPECT_EQ(a->n_requests, 1);
  BI_UpdateBuffs(a);
  MPI_Wait(&r, MPI_STATUS_IGNORE);
  SelfTraffic::drain();
  EXPECT_EQ(BI_ReadyB, a);
  EXPECT_EQ(got, std::vector<int>(16, 2));

  // A longer finished buffer takes over; equal or shorter ones are freed.
  BlacBuff *longer = KOV_blacbuff_malloc(128, BI_Np);
  t.post_receive(longer, 3);
  BI_UpdateBuffs(longer);
  // Being longer is not enough: the ready buffer stays as it is until the longer one's request has
  // completed.
  EXPECT_EQ(BI_ReadyB, a);
  t.complete(3, 32);
  SelfTraffic::drain();
  EXPECT_EQ(BI_ReadyB, longer);
  for (int len : {128, 32}) {
    BlacBuff *b = KOV_blacbuff_malloc(len, BI_Np);
    t.post_receive(b, 4);
    BI_UpdateBuffs(b);
    t.complete(4, len / 4);
    SelfTraffic::drain();
    EXPECT_EQ(BI_ReadyB, longer) << len;
  }

  // Buffers finishing out of order leave the queue in order.
  BlacBuff *p = KOV_blacbuff_malloc(16, BI_Np), *q = KOV_blacbuff_malloc(16, BI_Np);
  t.post_receive(p, 5);
  t.post_receive(q, 6);
  BI_UpdateBuffs(p);
  BI_UpdateBuffs(q);
  EXPECT_EQ(BI_ActiveQ, p);
  EXPECT_EQ(p->next, q);
  EXPECT_EQ(p->prev, q);  // the head points at the tail
  t.complete(6, 4);
  // One buffer has to be left over, since the receive of p is still waiting; draining to 0 would
  // use up all passes.
  SelfTraffic::drain(1);
  EXPECT_EQ(BI_ActiveQ, p);
  EXPECT_EQ(p->next, nullptr);
  // A queue of one is its own tail, so the head's prev must be mended when the last element
  // leaves.
  EXPECT_EQ(p->prev, p);
  t.complete(5, 4);
  SelfTraffic::drain();
  EXPECT_EQ(BI_ActiveQ, nullptr);
  EXPECT_EQ(BI_ReadyB, longer);
  // No waiting is needed here, as the queue is already empty and only the ready buffer remains.
  Cblacs_freebuff(t.ctxt, 0);
  EXPECT_EQ(BI_ReadyB, nullptr);
}

namespace {
// Failures the next posts of non-blocking sends and receives return.
int failing_posts = 0;
int failure_code = MPI_ERR_OTHER;
// Counts attempts, failed ones included, for sends and receives together.
int posts = 0;
}  // namespace

// MPI's profiling interface lets a program define its own MPI_Isend and reach the real one as
// PMPI_Isend. An injected failure returns before the real call, so nothing is posted and the
// request stays unset. With failing_posts at 0 the calls pass straight through, which is how the
// other tests see it.
extern "C" int MPI_Isend(const void *buf, int count, MPI_Datatype type, int dest, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  ++posts;
  if (failing_posts > 0) {
    --failing_posts;
    return failure_code;
  }
  return PMPI_Isend(buf, count, type, dest, tag, comm, request);
}

extern "C" int MPI_Irecv(void *buf, int count, MPI_Datatype type, int src, int tag, MPI_Comm comm,
                         MPI_Request *request) {
  ++posts;
  if (failing_posts > 0) {
    --failing_posts;
    return failure_code;
  }
  return PMPI_Irecv(buf, count, type, src, tag, comm, request);
}

// A few transient failures are posted again; a failure that persists is
// reported (the fatal cases check that) rather than retried for ever.
TEST(BlacsTransfers, TransientPostFailuresArePostedAgain) {
  SelfTraffic t;
  for (int code : {MPI_ERR_UNKNOWN, MPI_ERR_OTHER, MPI_ERR_INTERN}) {
    BlacBuff *in = KOV_blacbuff_malloc(16, BI_Np), *out = KOV_blacbuff_malloc(16, BI_Np);
    failure_code = code;
    failing_posts = 6;
    posts = 0;
    t.post_receive(in, 8);
    // Six failures and the attempt that succeeds make seven posts, yet only one request is
    // recorded: failed attempts must not add to n_requests. The send below does the same with 4 +
    // 1 = 5.
    EXPECT_EQ(posts, 7);
    EXPECT_EQ(in->n_requests, 1);
    // The error code serves as payload, so data left from an earlier round can't pass for this
    // round's message.
    std::fill_n(reinterpret_cast<int *>(out->data), 4, code);
    out->count = 4;
    out->mpi_type = MPI_INT;
    failing_posts = 4;
    posts = 0;
    BI_Asend(t.c, t.self, 8, out);
    EXPECT_EQ(posts, 5);
    EXPECT_EQ(out->n_requests, 1);
    // These two waits stand in for the queue. The buffers were never given to BI_UpdateBuffs, so
    // the test must finish their requests and free them itself.
    BI_BuffIsFree(in, 1);
    BI_BuffIsFree(out, 1);
    EXPECT_EQ(reinterpret_cast<int *>(in->data)[3], code);
    KOV_blacbuff_free(&in);
    KOV_blacbuff_free(&out);
  }
}

TEST(BlacsReports, WarningCutsLongMessages) {
  up();
  const std::string text(150, 'x');
  Capture err;
  // The 150 characters are cut to 100. Context -4 names no grid, so the position is printed as
  // {-1,-1}, while the process number is still the real one.
  BI_BlacsWarn(-4, 5, "unit", "%s", text.c_str());
  EXPECT_EQ(err.text(), "BLACS WARNING '" + std::string(100, 'x') + "'\nfrom {-1,-1}, pnum=" +
                            std::to_string(me()) + ", Contxt=-4, on line 5 of file 'unit'.\n\n");
}

extern "C" {
// These routines follow the Fortran convention: arguments come by address and MPI handles are
// integers.
void bi_f77_get_constants_(int *comm_world, int *want, int *constants);
void bi_f77_mpi_attr_get_(int *comm, int *keyval, int *attribute, int *flag, int *ierr);
void bi_f77_mpi_initialized_(int *flag, int *ierr);
void bi_f77_mpi_test_(int *request, int *flag, MPI_Fint *status, int *ierr);
void bi_f77_mpi_testall_(int *count, int *requests, int *flag, MPI_Fint *statuses, int *ierr);
}

TEST(BlacsShims, FortranHandlesAndLogicalResults) {
  int world = -5, want = 0;
  bi_f77_get_constants_(&world, &want, nullptr);
  EXPECT_EQ(world, MPI_Comm_c2f(MPI_COMM_WORLD));
  int flag = -1, ierr = -1;
  bi_f77_mpi_initialized_(&flag, &ierr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ierr, MPI_SUCCESS);
  int comm = MPI_Comm_c2f(MPI_COMM_WORLD), key = MPI_TAG_UB, attribute = -1;
  bi_f77_mpi_attr_get_(&comm, &key, &attribute, &flag, &ierr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(attribute, tag_upper_bound());

  int values[2] = {0, 0};
  MPI_Request r[2];
  for (int i = 0; i < 2; ++i) MPI_Irecv(&values[i], 1, MPI_INT, 0, 40 + i, MPI_COMM_SELF, &r[i]);
  // From here on the integer handles in f are the live ones. The shims update f when a request
  // completes, while the C handles in r keep their old values and must not be used again.
  int f[2] = {MPI_Request_c2f(r[0]), MPI_Request_c2f(r[1])}, two = 2;
  // The rows lie one after the other, so statuses[0] also has room for the two statuses that
  // testall may write in sequence.
  MPI_Fint statuses[2][16];
  bi_f77_mpi_test_(&f[0], &flag, statuses[0], &ierr);
  EXPECT_EQ(flag, 0);
  bi_f77_mpi_testall_(&two, f, &flag, statuses[0], &ierr);
  EXPECT_EQ(flag, 0);
  const int sent[2] = {7, 8};
  MPI_Send(&sent[0], 1, MPI_INT, 0, 40, MPI_COMM_SELF);
  // A sent message need not show up at the first test, so it is polled a bounded number of times.
  // The flag enters as 0 from the testall above, otherwise the loop would not run at all.
  for (int i = 0; i < 100000 && flag != 1; ++i) bi_f77_mpi_test_(&f[0], &flag, statuses[0], &ierr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(f[0], MPI_Request_c2f(MPI_REQUEST_NULL));
  MPI_Status st;
  // Read now, because the testall calls below are given the same storage.
  MPI_Status_f2c(statuses[0], &st);
  EXPECT_EQ(st.MPI_TAG, 40);
  // The first request is null by now and counts as complete, so only the receive with tag 41 holds
  // the result at 0.
  bi_f77_mpi_testall_(&two, f, &flag, statuses[0], &ierr);
  EXPECT_EQ(flag, 0);
  MPI_Send(&sent[1], 1, MPI_INT, 0, 41, MPI_COMM_SELF);
  for (int i = 0; i < 100000 && flag != 1; ++i)
    bi_f77_mpi_testall_(&two, f, &flag, statuses[0], &ierr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[1], 8);
}

namespace {
int released = 0;
// MPI calls this when a communicator carrying the attribute is freed, which makes the release of
// communicators owned by the layer visible from outside.
int count_release(MPI_Comm, int, void *, void *) {
  ++released;
  return MPI_SUCCESS;
}
}  // namespace

TEST(BlacsTeardown, LayerExitReleasesEverythingAndStartsAgain) {
  const int ctxt = grid(1, np());
  ASSERT_GE(ctxt, 0);
  int keyval;
  // The null copy function keeps duplicates from inheriting the attribute, so only the
  // communicators marked here can add to the count.
  MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, count_release, &keyval, nullptr);
  BlacsContext *c = BI_Context(ctxt);
  for (MPI_Comm comm : {c->row_scope.comm, c->column_scope.comm, c->all_scope.comm,
                        c->pt2pt_scope.comm})
    MPI_Comm_set_attr(comm, keyval, nullptr);
  // A system handle and a ready buffer are created so that the teardown has something to clear in
  // those tables as well. Handles start at 1 here because 0 stands for MPI_COMM_WORLD.
  EXPECT_GE(Csys2blacs_handle(MPI_COMM_SELF), 1);
  BI_GetBuff(50);
  released = 0;

  // With the library running, the layer's exit is the library's.
  Cblacs_exit(1);
  // The argument 1 tells the layer that MPI stays in use, so the library must be down while MPI is
  // not yet finalized.
  int flag = -1, down = -1;
  VRENK_initialized(&flag);
  MPI_Finalized(&down);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(down, 0);
  // One release for each of the four marked scopes: row, column, all and point-to-point.
  EXPECT_EQ(released, 4);
  EXPECT_EQ(BI_Np, -1);
  EXPECT_EQ(BI_F77_MPI_COMM_WORLD, nullptr);
  EXPECT_EQ(BI_MyContxts, nullptr);
  EXPECT_EQ(BI_MaxNCtxt, 0);
  EXPECT_EQ(BI_SysContxts, nullptr);
  EXPECT_EQ(BI_MaxNSysCtxt, 0);
  EXPECT_EQ(BI_Stats, nullptr);
  EXPECT_EQ(BI_AuxBuff.requests, nullptr);
  EXPECT_EQ(BI_ReadyB, nullptr);
  EXPECT_EQ(BI_ActiveQ, nullptr);

  // A new table numbers contexts from 0 again.
  const int again = grid(1, np());
  // BI_Np was -1 after the exit, so the right number here shows that the layer started afresh when
  // the grid was asked for.
  EXPECT_EQ(BI_Np, np());
  EXPECT_EQ(again, 0);
  Cblacs_gridexit(again);
  MPI_Comm_free_keyval(&keyval);
}
