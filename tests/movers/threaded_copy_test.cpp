// Two threads of every process, each on its own private communicator,
// declare, copy, gather, scatter and free arrays and run ScaLAPACK on them
// at the same time; their timers and I/O processes stay apart.
#include <gtest/gtest.h>
#include <mpi.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <kov.h>
#include "movers_support.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_thread_comm.h"

extern "C" {
int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }
void pdgemm_(const char *ta, const char *tb, int *m, int *n, int *k, double *alpha, double *a, int *ia,
             int *ja, int *desca, double *b, int *ib, int *jb, int *descb, double *beta, double *c,
             int *ic, int *jc, int *descc);
}

namespace {

using namespace movers;

struct Outcome {
  int failures = 0;
  double err = 0;
  long wrong = 0;
  double timer = -1;
  int spokes = -1;
  int cookie = 0;
};

// Where a thread stands: its stage and the step within it. On a machine
// shared with many other programs a healthy run may take half a minute or
// more, so a slow run and a hang look alike from outside; the watchdog
// below tells them apart by the steps themselves.
enum Stage { kSetup, kRounds, kGatherScatter, kProducts, kDone };
const char *const kStageNames[] = {"setup", "rounds", "gather/scatter", "products", "done"};

struct Progress {
  std::atomic<int> stage{kSetup};
  std::atomic<int> step{0};
  std::atomic<long> moves{0};
  void at(Stage s, int k) {
    stage.store(s);
    step.store(k);
    ++moves;
  }
};

// Ends the program when no thread of this process took a step for
// kStallSeconds, after printing where each one stands, so that a hang fails
// at once with its place instead of running into the test timeout.
class Watchdog {
 public:
  static constexpr int kStallSeconds = 300;
  explicit Watchdog(const Progress *p) : progress_(p), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  long marks() const { return progress_[0].moves.load() + progress_[1].moves.load(); }
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    long last = marks();
    auto since = std::chrono::steady_clock::now();
    while (!cv_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; })) {
      const long now = marks();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - since < std::chrono::seconds(kStallSeconds)) continue;
      for (int t = 0; t < 2; ++t)
        std::fprintf(stderr, "rank %d thread %d stalled for %d s in %s, step %d\n", world_rank(), t,
                     kStallSeconds, kStageNames[progress_[t].stage.load()], progress_[t].step.load());
      std::fflush(stderr);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
  }
  const Progress *progress_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

void work(int t, MPI_Comm user, int rounds, Outcome &out, Progress &progress) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  out.cookie = VRENK_i_get_thread_cookie();
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  int P = 1;
  MPI_Comm_size(w, &P);
  VRENK_set_spokesnode(t == 0 ? 0 : P - 1);
  if (t == 0) {
    VRENK_timerInit(10);
    VRENK_timerOn(10);
  }
  int ext[2] = {24, 16};
  for (int r = 0; r < rounds; ++r) {
    progress.at(kRounds, r);
    KOV_array_t a = nullptr, b = nullptr;
    int blocks_a[2] = {3, 16}, blocks_b[2] = {24, 2};
    KOV_pgrid_t ga = nullptr, gb = nullptr;
    int sa[2] = {P, 1}, sb[2] = {1, P};
    out.failures += KOV_set_process_grid(&ga, 2, VRENK_MAJOR_COLUMN, sa, 0, nullptr) != 0;
    out.failures += KOV_set_process_grid(&gb, 2, VRENK_MAJOR_COLUMN, sb, 0, nullptr) != 0;
    out.failures += KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks_a, nullptr, nullptr, ga,
                                         KOV_USE_MALLOC) != 0;
    out.failures += KOV_declare_detailed(&b, nullptr, 2, ext, KOV_TYPE_REAL8, blocks_b, nullptr, nullptr, gb,
                                         KOV_USE_MALLOC) != 0;
    // Each thread talks over its own communicators of a shared grid.
    int same = MPI_UNEQUAL;
    MPI_Comm_compare(VRENK_procgrid_parent_comm(static_cast<VRENK_procgrid_desc_p>(ga)), w, &same);
    out.failures += same != MPI_IDENT;
    fill_index(a);
    out.failures += KOV_copy_array(a, b) != 0;
    out.wrong += mismatches(b, ext);
    out.failures += KOV_free(&a) + KOV_free(&b) + KOV_free_process_grid(&ga) + KOV_free_process_grid(&gb);
  }
  // A 4 MB gather to one process and the scatter back, both threads at once.
  {
    progress.at(kGatherScatter, 0);
    int big[2] = {512, 1024};
    KOV_pgrid_t g = nullptr;
    int shape[2] = {P, 1};
    out.failures += KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr) != 0;
    KOV_array_t d = nullptr, l = nullptr;
    int blocks[2] = {8, 1024};
    out.failures += KOV_declare_detailed(&d, nullptr, 2, big, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g,
                                         KOV_USE_MALLOC) != 0;
    out.failures += VRENK_declare_local(&l, 2, big, KOV_TYPE_REAL8, t == 0 ? 0 : P - 1) != 0;
    fill_index(d);
    fill_sentinel(l);
    out.failures += KOV_copy_array(d, l) != 0;
    out.wrong += mismatches(l, big);
    progress.at(kGatherScatter, 1);
    fill_sentinel(d);
    out.failures += KOV_copy_array(l, d) != 0;
    out.wrong += mismatches(d, big);
    out.failures += KOV_free(&d) + KOV_free(&l) + KOV_free_process_grid(&g);
  }
  // C = A * A^T through ScaLAPACK on default layouts, both threads at once.
  // ScaLAPACK's PBLAS keep their BLACS topologies in process-wide variables,
  // and pdgemm_ of an order above its logical block (pilaenv_, 32) forces
  // and restores them while it runs: two threads of a process doing that at
  // once can leave their processes on different topologies of one combine,
  // which never completes. At order 32 pdgemm_ only reads them.
  for (int rep = 0; rep < 20; ++rep) {
    progress.at(kProducts, rep);
    int n = 32, ea[2] = {n, n};
    KOV_array_t A = nullptr, C = nullptr;
    out.failures += KOV_declare(&A, 2, ea, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0;
    out.failures += KOV_declare(&C, 2, ea, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0;
    for_each_local(desc(A), [&](const long *g, unsigned char *p) {
      const double v = std::sin(g[0] + 2.0 * g[1] + t);
      std::memcpy(p, &v, sizeof v);
    });
    int da[9], dc[9], type, one = 1;
    void *pa, *pc;
    KOV_to_ScaLAPACK_desc(A, da, &type, &pa);
    KOV_to_ScaLAPACK_desc(C, dc, &type, &pc);
    double alpha = 1, beta = 0;
    pdgemm_("N", "T", &n, &n, &n, &alpha, static_cast<double *>(pa), &one, &one, da,
            static_cast<double *>(pa), &one, &one, da, &beta, static_cast<double *>(pc), &one, &one, dc);
    for_each_local(desc(C), [&](const long *g, unsigned char *p) {
      double v, ref = 0;
      std::memcpy(&v, p, sizeof v);
      for (int k = 0; k < n; ++k) ref += std::sin(g[0] + 2.0 * k + t) * std::sin(g[1] + 2.0 * k + t);
      out.err = std::max(out.err, std::fabs(v - ref));
    });
    out.failures += KOV_free(&A) + KOV_free(&C);
  }
  if (t == 0) VRENK_timerOff(10);
  double seconds = -1;
  VRENK_timerRead(10, &seconds);
  out.timer = seconds;
  VRENK_get_spokesnode(&out.spokes);
  progress.at(kDone, 0);
}

TEST(ThreadedCopies, TwoThreadsOnTheirOwnCommunicators) {
  ASSERT_EQ(KOV_init(), 0);
  ASSERT_EQ(VRENK_i_mt_is_enabled(), 1);
  MPI_Comm user[2];
  for (MPI_Comm &c : user) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  Outcome out[2];
  Progress progress[2];
  {
    Watchdog watchdog(progress);
    std::thread t0(work, 0, user[0], 1000, std::ref(out[0]), std::ref(progress[0]));
    std::thread t1(work, 1, user[1], 1000, std::ref(out[1]), std::ref(progress[1]));
    t0.join();
    t1.join();
  }
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(out[t].failures, 0);
    EXPECT_EQ(out[t].wrong, 0);
    EXPECT_LT(out[t].err, 1e-12);
  }
  EXPECT_NE(out[0].cookie, out[1].cookie);
  EXPECT_GT(out[0].timer, 0.0);   // the timer of thread 0's cookie ran
  EXPECT_EQ(out[1].timer, 0.0);   // thread 1's own timer 10 never did
  EXPECT_EQ(out[0].spokes, 0);
  EXPECT_EQ(out[1].spokes, world_size() - 1);
  for (MPI_Comm &c : user) MPI_Comm_free(&c);
  ASSERT_EQ(KOV_exit(), 0);
}

}  // namespace
