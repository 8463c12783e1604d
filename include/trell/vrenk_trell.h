/* The work behind the debugger's entries: the replicated section fetch, the
 * owner layout, the assignment walk and the array queries. The sections
 * reaching these are checked by the entries; the queries translate with the
 * fatal translator and so take only live dense handles. */
#ifndef VRENK_TRELL_H
#define VRENK_TRELL_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Collective over the world: every process receives the section of a in
 * record->data; count must be a's rank. Returns 0. */
int kov_i_global_2_replicated(TRELL_kov_replicated_t *record, KOV_array_t a, int count,
                              const int *lb, const int *ub, const int *st);
int KOV_get_array(TRELL_kov_replicated_t *record, KOV_array_t a, int count, const int *lb,
                  const int *ub, const int *st);
/* Releases a fetch and clears the record. Returns 0. */
int kov_i_free_replicated(TRELL_kov_replicated_t *record);
/* One 16-bit world rank of the owner per section element, in section
 * order; null for an empty section. The caller frees it. */
short *kov_i_layout(KOV_array_t a, const int *lb, const int *ub, const int *st);
/* Collective: stores the owners' buffer elements into the section, in
 * section order; a single element takes the last process's value. 0, or -1
 * (nothing done) when count differs from a's rank or the element type is
 * not one of the six. */
int KOV_assign_array(const void *buffer, KOV_array_t a, int count, const int *lb,
                     const int *ub, const int *st);

int kov_i_get_rank(KOV_array_t a);
/* Extent of the 0-based axis; -1 for an axis outside the array. */
int kov_i_get_ub(KOV_array_t a, int axis);
/* 0 for a 0-based axis of a, -1 otherwise. */
int kov_i_get_lb(KOV_array_t a, int axis);
int kov_i_get_size(KOV_array_t a);
int kov_i_get_type(KOV_array_t a);
int kov_i_get_debug_type(KOV_array_t a);
int kov_i_get_addr(KOV_array_t a, void **out);
int kov_i_describe(KOV_array_t a);
int kov_i_replicated_2_global(void);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TRELL_H */
