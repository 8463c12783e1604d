// The system-information record, probed once per process at start-up: host
// identifier, processors online and the external cache size agreed over
// the node.
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "native_threads.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_sysinfo.h"

namespace {

struct sysconf_info {
  int64_t hostid;
  int64_t ncpus;
  int32_t ecache_size;
};

std::mutex config_info_mutex;
std::condition_variable config_info_cv;
int config_state = 0;  // 0 not probed, 1 probing, 2 ready
sysconf_info *global_sci = nullptr;

constexpr int kFallbackCacheSize = 524288;

}  // namespace

extern "C" {

void KOV_i_sysconf_info_init(MPI_Comm comm) {
  {
    std::lock_guard<std::mutex> lock(config_info_mutex);
    if (config_state == 2) return;
    if (config_state == 1) KOV_i_error_internal("kov_sysconf", 98);
    if (config_state != 0) KOV_i_error_internal("kov_sysconf", 109);
    config_state = 1;
  }
  auto *sci = static_cast<sysconf_info *>(std::malloc(sizeof(sysconf_info)));
  if (!sci) KOV_i_error_malloc();
  sci->hostid = gethostid();
  sci->ncpus = KOV_i_ncpus_online();
  // Three probes, always all three; the pause after a failure comes before
  // the next probe.
  int value = -1;
  for (int probe = 0; probe < 3; ++probe) {
    value = KOV_get_ecachesize();
    if (value < 0 && probe == 0) thr_yield();
    if (value < 0 && probe == 1) sleep(1);
  }
  int agreed = value;
  MPI_Allreduce(&value, &agreed, 1, MPI_INT, MPI_MIN, comm);
  sci->ecache_size = agreed < 0 ? kFallbackCacheSize : agreed;
  {
    std::lock_guard<std::mutex> lock(config_info_mutex);
    global_sci = sci;
    config_state = 2;
    KOV_cleanup_register_func(kov_i_cleanup_smp_config);
  }
  config_info_cv.notify_all();
}

void KOV_i_get_ecache_size(int *size) {
  std::unique_lock<std::mutex> lock(config_info_mutex);
  config_info_cv.wait(lock, [] { return global_sci != nullptr; });
  *size = global_sci->ecache_size;
}

void kov_i_cleanup_smp_config(void) {
  std::lock_guard<std::mutex> lock(config_info_mutex);
  std::free(global_sci);
  global_sci = nullptr;
  config_state = 0;
}

}  // extern "C"
