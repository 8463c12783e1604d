/* Shared-memory segments shared by the processes of one node, provided over
 * System V shared memory: a segment is made private to its creator's key
 * space, attached by id, and removed by the system once every process has
 * detached. Hidden from the library's exported symbols. */
#ifndef QUARN_H
#define QUARN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUARN_HIDDEN __attribute__((visibility("hidden")))

typedef union quarn_attr_s {
  int64_t value;
  char bytes[64];
} quarn_attr_t;

typedef struct quarn_segment_s *quarn_key;

#define QUARN_CREATE 3    /* quarn_init flags: make a new segment */
#define QUARN_ATTACH 0x20 /* quarn_init flags: attach to an existing one */
#define QUARN_INFO_ID 11  /* quarn_get_info: the id attachers pass */

QUARN_HIDDEN int quarn_attr_init(quarn_attr_t *attr);
QUARN_HIDDEN int quarn_attr_setshm(quarn_attr_t *attr, int64_t value);
/* Creates (flags QUARN_CREATE) or attaches to segment `id` (flags
 * QUARN_ATTACH) of size bytes; key_hint is not used as a system key. */
QUARN_HIDDEN int quarn_init(quarn_key *segment, int where, int id, size_t size, int flags,
                            quarn_attr_t *attr);
QUARN_HIDDEN int quarn_get_info(quarn_key segment, int what);
QUARN_HIDDEN void *quarn_active_addr(quarn_key segment);
QUARN_HIDDEN void *quarn_base_addr(quarn_key segment);
/* Once every process has attached: the system removes the segment when the
 * last one detaches or ends. */
QUARN_HIDDEN int quarn_release_when_detached(quarn_key segment);
QUARN_HIDDEN int quarn_exit(quarn_key *segment);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_H */
