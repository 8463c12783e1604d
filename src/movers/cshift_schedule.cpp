// The ring-exchange schedule of the distributed circular shift, and the
// owner maps and counts its exchanges are planned from.
#include "vrenk_cshift.h"
#include "vrenk_errors.h"

extern "C" {

int KOV_i_get_cshift_schedule(int position, int count, int shift, int *work) {
  if (shift == 0) return 0;
  // Neighbours alternate: even positions send first, odd ones receive.
  if (shift == 1 || shift == -1) return position % 2 + 1;
  while (shift < 0) shift += count;
  for (int i = 0; i < count; ++i) work[i] = -1;
  // Each cycle of i -> i + shift is first met at its smallest member, which
  // sends first to a successor that receives first.
  for (int i = 0; i < count; ++i) {
    if (work[i] >= 0) continue;
    work[i] = 1;
    int &next = work[(shift + i) % count];
    if (next < 0) next = 2;
  }
  if (work[position] < 0) KOV_i_error_internal("cshift_utils", 90);
  return work[position];
}

void get_packing_maps(int s, int n, const int *map, int *source_owner, int *dest_owner,
                      int *unwrapped_source_owner, int *wrapped_source_owner, int *wrap_flag) {
  for (int i = 0; i < n; ++i) {
    const int j = (s + i) % n;
    source_owner[j] = map[i];
    dest_owner[i] = map[j];
  }
  for (int j = 0; j < n; ++j) {
    unwrapped_source_owner[j] = j >= s ? source_owner[j] : -1;
    wrapped_source_owner[j] = j < s ? source_owner[j] : -1;
    wrap_flag[j] = j < n - s ? 0 : -1;
  }
}

void get_packing_count(int me, int s, long inst, int n, const int *map, int v,
                       const int *source_owner, int m, long *send_unwrapped, long *send_wrapped,
                       long *recv_unwrapped, long *recv_wrapped) {
  long su = 0, sw = 0, ru = 0, rw = 0;
  for (int i = 0; i < n; ++i) {
    if (map[i] == me && source_owner[i] == v) ++(i >= s ? ru : rw);
    if (map[i] == m && source_owner[i] == me) ++(i >= s ? su : sw);
  }
  *send_unwrapped = su * inst;
  *send_wrapped = sw * inst;
  *recv_unwrapped = ru * inst;
  *recv_wrapped = rw * inst;
}

}  // extern "C"
