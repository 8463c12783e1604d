// Node-shared segments over System V shared memory. Segments are made with
// IPC_PRIVATE (never a fixed key, which would make every array on a node
// share one segment) and marked for removal as soon as the creator has
// attached on Linux, elsewhere once all processes have attached, so nothing
// outlives the processes, even when they are killed.
#include "quarn.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

struct quarn_segment_s {
  int id;
  size_t size;
  void *address;
};

extern "C" {

int quarn_attr_init(quarn_attr_t *attr) {
  if (!attr) return 1;
  attr->value = 0;
  return 0;
}

int quarn_attr_setshm(quarn_attr_t *attr, int64_t value) {
  if (!attr || (value != 4096 && value != 0x4000)) return 1;
  attr->value = value;
  return 0;
}

int quarn_init(quarn_key *segment, int, int id, size_t size, int flags, quarn_attr_t *) {
  *segment = nullptr;
  int shmid = id;
  if (flags == QUARN_CREATE) {
    shmid = shmget(IPC_PRIVATE, size ? size : 1, IPC_CREAT | IPC_EXCL | 0600);
    if (shmid < 0) return 1;
  } else if (flags != QUARN_ATTACH) {
    return 1;
  }
  void *address = shmat(shmid, nullptr, 0);
  if (address == reinterpret_cast<void *>(-1)) {
    if (flags == QUARN_CREATE) shmctl(shmid, IPC_RMID, nullptr);
    return 1;
  }
#ifdef __linux__
  // Linux lets further processes attach by id to a segment already marked
  // for removal, so the creator marks it at once: even a job killed before
  // every process has attached leaves nothing behind.
  if (flags == QUARN_CREATE) shmctl(shmid, IPC_RMID, nullptr);
#endif
  auto *s = static_cast<quarn_segment_s *>(std::malloc(sizeof(quarn_segment_s)));
  if (!s) {
    shmdt(address);
    if (flags == QUARN_CREATE) shmctl(shmid, IPC_RMID, nullptr);
    return 1;
  }
  *s = {shmid, size, address};
  *segment = s;
  return 0;
}

int quarn_get_info(quarn_key segment, int what) {
  return segment && what == QUARN_INFO_ID ? segment->id : -1;
}

void *quarn_active_addr(quarn_key segment) { return segment ? segment->address : nullptr; }
void *quarn_base_addr(quarn_key segment) { return segment ? segment->address : nullptr; }

int quarn_release_when_detached(quarn_key segment) {
  return segment && shmctl(segment->id, IPC_RMID, nullptr) == 0 ? 0 : 1;
}

int quarn_exit(quarn_key *segment) {
  if (!segment || !*segment) return 0;
  int rc = shmdt((*segment)->address) == 0 ? 0 : 1;
  std::free(*segment);
  *segment = nullptr;
  return rc;
}

}  // extern "C"
