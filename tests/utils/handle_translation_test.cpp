// Handle translation: hand-built records of every kind, reached directly and
// through one variable; values that cannot name a record; the implicit
// start-up; and the fault-guarded probe on memory that cannot be read, alone
// and next to other threads that probe or fault.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "registered.h"

// Built a second time in multithreaded mode, where the probe keeps its
// jump-back buffer as thread-specific data.
#ifdef KOVTEST_MULTITHREADED
extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }
#endif

namespace {

// Any record starts with its pointer-wide magic number.
struct Record {
  intptr_t magic;
  int payload;
};

// The library the first translation starts ends with the program.
class EndLibrary : public testing::Environment {
  void TearDown() override {
    int up = 0;
    VRENK_initialized(&up);
    if (up) KOV_exit();
  }
};
testing::Environment *const end_library = testing::AddGlobalTestEnvironment(new EndLibrary);

int library_running() {
  int up = -1;
  VRENK_initialized(&up);
  return up;
}

void *const kUntouched = reinterpret_cast<void *>(uintptr_t{0x5a5a5a5a});

// First in the program, so the library is not running yet.
TEST(HandleTranslation, FirstTranslationStartsTheLibrary) {
  ASSERT_EQ(library_running(), 0);
  Record dense{101, 0};
  kovtest::Registered live(&dense);
  void *out = nullptr;
  EXPECT_EQ(KOV_i_get_desc_ptr(&dense, &out), 0);
  EXPECT_EQ(library_running(), 0);
  EXPECT_EQ(KOV_i_translate_unknown_desc(&dense, &out), 1);
  EXPECT_EQ(library_running(), 1);
}

struct Recognised {
  intptr_t magic;
  int get_desc_ptr;  // 0 dense, 1 sparse, 2 grid
  int translated;    // 1 dense, 2 sparse, 3 grid
};
const Recognised kRecognised[] = {{101, 0, 1}, {103, 1, 2}, {105, 2, 3}};

TEST(HandleTranslation, HandleAndItsVariableNameTheSameRecord) {
  for (const Recognised &c : kRecognised) {
    SCOPED_TRACE(c.magic);
    Record record{c.magic, 7};
    kovtest::Registered live(&record);
    void *handle = &record;
    void *const ways[] = {handle, &handle};
    for (void *h : ways) {
      void *out = nullptr;
      EXPECT_EQ(KOV_i_get_desc_ptr(h, &out), c.get_desc_ptr);
      EXPECT_EQ(out, &record);
      out = nullptr;
      EXPECT_EQ(KOV_i_translate_unknown_desc(h, &out), c.translated);
      EXPECT_EQ(out, &record);
      EXPECT_EQ(KOV_i_translate_unknown_desc(h, nullptr), c.translated);
      out = nullptr;
      EXPECT_EQ(KOV_i_translate_desc(h, &out), c.translated);
      EXPECT_EQ(out, &record);
      out = nullptr;
      EXPECT_EQ(KOV_i_translate_desc_nosignals(h, &out), c.translated);
      EXPECT_EQ(out, &record);
      if (c.magic == 101) {
        EXPECT_EQ(static_cast<void *>(VRENK_i_translate_to_vrenk_desc(h)), &record);
      }
    }
  }
}

TEST(HandleTranslation, ValuesThatNameNoRecord) {
  Record dense{101, 0}, stray{102, 0}, blank{0, 0};
  kovtest::Registered live(&dense);
  void *handle = &dense;
  void *handle_variable = &handle;  // two levels: not followed
  struct Invalid {
    const char *what;
    void *handle;
    void *left_by_get_desc_ptr;
  };
  const Invalid cases[] = {
      {"null", nullptr, nullptr},
      {"magic number as a value", reinterpret_cast<void *>(uintptr_t{101}),
       reinterpret_cast<void *>(uintptr_t{101})},
      {"small integer", reinterpret_cast<void *>(uintptr_t{7}), reinterpret_cast<void *>(uintptr_t{7})},
      {"first word 102", &stray, nullptr},
      {"first word 0", &blank, nullptr},
      {"two levels of indirection", &handle_variable, &handle_variable},
  };
  for (const Invalid &c : cases) {
    SCOPED_TRACE(c.what);
    void *out = kUntouched;
    EXPECT_EQ(KOV_i_get_desc_ptr(c.handle, &out), 3);
    EXPECT_EQ(out, c.left_by_get_desc_ptr);
    out = kUntouched;
    EXPECT_EQ(KOV_i_translate_unknown_desc(c.handle, &out), 4);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(KOV_i_translate_desc_nosignals(c.handle, &out), 4);
    EXPECT_EQ(out, kUntouched);
  }
}

// A record no longer registered is no handle, whatever its memory still
// holds; an address nothing is mapped at is read without a fault, directly
// and as the variable a twin would pass.
TEST(HandleTranslation, ForgottenRecordsAndUnmappedAddressesNameNothing) {
  Record dense{101, 0};
  VRENK_i_handle_register(&dense);
  VRENK_i_handle_forget(&dense);
  void *handle = &dense;
  void *unmapped = reinterpret_cast<void *>(uintptr_t{0x7ffff0badc0de000});
  for (void *h : {static_cast<void *>(&dense), static_cast<void *>(&handle), unmapped,
                  static_cast<void *>(&unmapped)}) {
    void *out = kUntouched;
    EXPECT_EQ(KOV_i_get_desc_ptr(h, &out), 3);
    out = kUntouched;
    EXPECT_EQ(KOV_i_translate_unknown_desc(h, &out), 4);
    EXPECT_EQ(out, kUntouched);
  }
}

// ---------------------------------------------------------------------------
// The probe. The test's own fault handler jumps back to the thread's
// touch(), counting the faults that reach it and those passed on to it by
// another handler (a probe's). The kernel calls a handler from its signal
// trampoline, the same return address for every delivery, learnt from
// faults taken while no probe runs; any other return address is a handler
// that passed the fault on.

thread_local sigjmp_buf *test_jump = nullptr;
thread_local int last_signal = 0;
std::atomic<int> faults_seen{0};
std::atomic<int> passed_on{0};
std::atomic<void *> trampoline{nullptr};
std::atomic<bool> learning{false};

__attribute__((noinline)) void test_handler(int sig, siginfo_t *, void *) {
  faults_seen++;
  void *from = __builtin_return_address(0);
  if (learning)
    trampoline = from;
  else if (from != trampoline)
    passed_on++;
  if (test_jump) {
    last_signal = sig;
    siglongjmp(*test_jump, 1);
  }
  static const char msg[] = "unexpected fault outside touch()\n";
  write(2, msg, sizeof msg - 1);
  _exit(99);
}

// Reads *p; the signal that read raised, 0 if none.
int touch(const void *p) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) == 0) {
    test_jump = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    (void)*static_cast<const volatile char *>(p);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    test_jump = nullptr;
    return 0;
  }
  test_jump = nullptr;
  return last_signal;
}

bool test_handler_installed(int sig) {
  struct sigaction now;
  return sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
         now.sa_sigaction == test_handler;
}

class Probe : public testing::Test {
 protected:
  void SetUp() override {
    KOV_init();  // on this thread, before any worker thread probes
    const size_t page = static_cast<size_t>(getpagesize());
    void *gone = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gone, MAP_FAILED);
    ASSERT_EQ(munmap(gone, page), 0);
    void *none = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    // A mapping of an empty file: reading it is a bus error.
    file_ = tmpfile();
    ASSERT_NE(file_, nullptr);
    void *past_end = mmap(nullptr, page, PROT_READ, MAP_SHARED, fileno(file_), 0);
    ASSERT_NE(past_end, MAP_FAILED);
    bad_[0] = {"unmapped", gone, SIGSEGV};
    bad_[1] = {"no access", none, SIGSEGV};
    bad_[2] = {"past the end of a file", past_end, SIGBUS};
    mapped_[0] = none;
    mapped_[1] = past_end;

    struct sigaction mine = {};
    mine.sa_sigaction = test_handler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &mine, &before_segv_), 0);
    ASSERT_EQ(sigaction(SIGBUS, &mine, &before_bus_), 0);
    learning = true;
    for (const Bad &b : bad_) ASSERT_EQ(touch(b.p), b.sig) << b.what << " is readable";
    learning = false;
    faults_seen = 0;
    passed_on = 0;
  }
  void TearDown() override {
    sigaction(SIGSEGV, &before_segv_, nullptr);
    sigaction(SIGBUS, &before_bus_, nullptr);
    const size_t page = static_cast<size_t>(getpagesize());
    for (void *m : mapped_)
      if (m) munmap(m, page);
    if (file_) fclose(file_);
  }

  struct Bad {
    const char *what;
    void *p;
    int sig;
  };
  Bad bad_[3] = {};
  void *mapped_[2] = {};
  FILE *file_ = nullptr;
  struct sigaction before_segv_ = {}, before_bus_ = {};
};

TEST_F(Probe, UnreadableMemoryIsUnknownAndHandlersStayTheCallers) {
  for (const Bad &b : bad_) {
    SCOPED_TRACE(b.what);
    void *through = b.p;  // indirection into the same memory
    void *const handles[] = {b.p, &through};
    for (void *h : handles) {
      void *out = kUntouched;
      EXPECT_EQ(KOV_i_translate_desc_nosignals(h, &out), 4);
      EXPECT_EQ(out, kUntouched);
      EXPECT_TRUE(test_handler_installed(SIGSEGV));
      EXPECT_TRUE(test_handler_installed(SIGBUS));
      const int before = faults_seen;
      EXPECT_EQ(touch(b.p), b.sig);
      EXPECT_EQ(faults_seen, before + 1);
    }
  }
}

TEST_F(Probe, ConcurrentProbesAllAnswerUnknown) {
  constexpr int kRounds = 3000;
  std::atomic<int> wrong{0};
  auto prober = [&] {
    for (int i = 0; i < kRounds; ++i)
      for (const Bad &b : bad_) {
        void *out = nullptr;
        if (KOV_i_translate_desc_nosignals(b.p, &out) != 4) wrong++;
      }
  };
  std::thread first(prober), second(prober);
  first.join();
  second.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(faults_seen, 0);
  EXPECT_TRUE(test_handler_installed(SIGSEGV));
  EXPECT_TRUE(test_handler_installed(SIGBUS));
}

// Faults of a thread that is not probing go to the test's handler, also
// while another thread's probe has its own handler in place.
TEST_F(Probe, FaultOutsideAProbeReachesTheCallersHandler) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, probes{0};
  std::thread prober([&] {
    while (!stop)
      for (const Bad &b : bad_) {
        if (KOV_i_translate_desc_nosignals(b.p, nullptr) != 4) wrong++;
        probes++;
      }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int touches = 0, caught = 0;
  while ((touches < 2000 || passed_on < 10) && std::chrono::steady_clock::now() < deadline) {
    const Bad &b = bad_[touches % 3];
    if (touch(b.p) == b.sig) caught++;
    touches++;
  }
  stop = true;
  prober.join();
  EXPECT_EQ(caught, touches);
  EXPECT_EQ(faults_seen, touches);
  EXPECT_GE(passed_on, 10) << "faults during a probe were not passed on, in " << touches
                           << " tries";
  EXPECT_GT(probes, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(test_handler_installed(SIGSEGV));
  EXPECT_TRUE(test_handler_installed(SIGBUS));
}

// The probes above ran in the mode this program was built for.
TEST_F(Probe, RanInTheModeOfTheBuild) {
#ifdef KOVTEST_MULTITHREADED
  EXPECT_EQ(VRENK_i_mt_is_enabled(), 1);
#else
  EXPECT_EQ(VRENK_i_mt_is_enabled(), 0);
#endif
}

}  // namespace
