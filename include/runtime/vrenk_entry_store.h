/* Values kept per thread cookie under small integer keys. Every use holds
 * mutex 0 of the global-information mutexes. */
#ifndef VRENK_ENTRY_STORE_H
#define VRENK_ENTRY_STORE_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct glist_entry_s {
  int cookie;
  int key;
  void *data;
  struct glist_entry_s *next;
} glist_entry_t;

/* mode 1: create when absent; mode 2: take the entry out (the caller owns
 * it); any other mode: look only. */
KOV_API glist_entry_t *VRENK_i_locate_entry(int key, int mode);
KOV_API int VRENK_i_delete_glist(void);
int lock_global_info(int n);
int unlock_global_info(int n);

#define VRENK_SPOKESNODE_KEY 1

#ifdef __cplusplus
}
#endif

#endif /* VRENK_ENTRY_STORE_H */
