// Multithreaded mode: on when MPI provides MPI_THREAD_MULTIPLE and
// thread-specific data works; decided once and never changed.
#include <mutex>

#include <mpi.h>

#include "native_threads.h"
#include "vrenk_global.h"

namespace {

std::mutex mt_mutex;
bool mt_decided = false;
int MT_is_enabled = 0;
thread_key_t mt_probe_key;
int mt_probe_value = 1;

}  // namespace

extern "C" {

void VRENK_i_check_mt_status(void) {
  std::lock_guard<std::mutex> lock(mt_mutex);
  if (mt_decided) return;
  mt_decided = true;
  int provided = MPI_THREAD_SINGLE;
  if (MPI_Query_thread(&provided) != MPI_SUCCESS || provided != MPI_THREAD_MULTIPLE) return;
  if (thr_keycreate(&mt_probe_key, nullptr) != 0) return;
  void *back = nullptr;
  if (thr_setspecific(mt_probe_key, &mt_probe_value) == 0 &&
      thr_getspecific(mt_probe_key, &back) == 0 && back &&
      *static_cast<int *>(back) == mt_probe_value)
    MT_is_enabled = 1;
}

int VRENK_i_mt_is_enabled(void) { return MT_is_enabled; }

}  // extern "C"
