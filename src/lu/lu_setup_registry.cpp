// The LU setup registry: one process-wide list of setup records, appended
// at the tail, with the tail checked first on lookup (the most recent setup
// is the one a solve usually names). Every insertion, lookup and removal
// runs under one process-local mutex; a record found is used after the
// mutex is released, so a setup must not be removed while another thread's
// call still uses it.
#include <cstdlib>
#include <mutex>

#include "vrenk_lu_setup.h"
#include "vrenk_desc.h"

namespace {

lu_setup_p first_luss = nullptr;    // head
lu_setup_p current_luss = nullptr;  // tail, the most recently created record
int32_t global_setup_id = 0;        // the first id is 1
std::mutex lu_setup_mutex;

// Frees a record and everything it owns.
void free_setup(lu_setup_p s) {
  std::free(s->block_sizes);
  if (s->pivots) {
    KOV_array_t p = s->pivots;
    VRENK_free(&p);
  }
  if (s->work_spaces_allocated && s->work_spaces) {
    std::free(s->work_spaces[0].data);
    std::free(s->work_spaces[1].data);
    std::free(s->work_spaces);
  }
  if (s->align_buffer_allocated && s->align_buffer) {
    std::free(s->align_buffer->data);
    std::free(s->align_buffer);
  }
  std::free(s);
}

}  // namespace

extern "C" {

int VRENK_i_lu_setup(VRENK_descriptor_p a, int row_axis, int col_axis, int *setup_id) {
  auto *s = static_cast<lu_setup_p>(std::calloc(1, sizeof(lu_setup_t)));
  s->block_sizes = static_cast<int32_t *>(std::calloc(a->rank > 0 ? a->rank : 1, sizeof(int32_t)));
  s->row_axis = row_axis;
  s->col_axis = col_axis;
  s->factored_in_copy = 0;
  s->pivots = nullptr;
  s->type = a->type;
  s->mem_kind = 1;
  s->data_address = a->local_data_address;
  s->work_spaces = nullptr;
  s->work_spaces_allocated = 0;
  s->align_buffer = nullptr;
  s->align_buffer_allocated = 0;
  std::lock_guard<std::mutex> hold(lu_setup_mutex);
  s->setup_id = ++global_setup_id;
  *setup_id = s->setup_id;
  s->next = nullptr;
  if (current_luss)
    current_luss->next = s;
  else
    first_luss = s;
  current_luss = s;
  return 0;
}

lu_setup_p VRENK_i_locate_lu_setup(int setup_id) {
  lu_setup_p found = nullptr;
  {
    std::lock_guard<std::mutex> hold(lu_setup_mutex);
    if (!first_luss) return nullptr;
    if (current_luss->setup_id == setup_id) {
      found = current_luss;
    } else {
      for (lu_setup_p s = first_luss; s; s = s->next)
        if (s->setup_id == setup_id) {
          found = s;
          break;
        }
    }
  }
  return found;
}

int VRENK_i_extract_lu_setup(const int *setup_id, int *row_axis, int *col_axis,
                             int *factored_in_copy) {
  lu_setup_p s = VRENK_i_locate_lu_setup(*setup_id);
  if (!s) return KOV_ERR_ARG_SETUP;
  *row_axis = s->row_axis;
  *col_axis = s->col_axis;
  *factored_in_copy = s->factored_in_copy;
  return 0;
}

void VRENK_i_lu_setup_lock(void) { lu_setup_mutex.lock(); }
void VRENK_i_lu_setup_unlock(void) { lu_setup_mutex.unlock(); }

int VRENK_i_remove_lu_setup_locked(int setup_id) {
  lu_setup_p prev = nullptr;
  lu_setup_p s = first_luss;
  while (s && s->setup_id != setup_id) {
    prev = s;
    s = s->next;
  }
  if (!s) return 0;
  if (s == first_luss && s == current_luss) {
    first_luss = current_luss = nullptr;
  } else if (s == first_luss) {
    first_luss = s->next;
  } else if (s == current_luss) {
    prev->next = nullptr;
    current_luss = prev;
  } else {
    prev->next = s->next;
  }
  free_setup(s);
  return 1;
}

int VRENK_i_remove_lu_setup(int setup_id) {
  std::lock_guard<std::mutex> hold(lu_setup_mutex);
  return VRENK_i_remove_lu_setup_locked(setup_id);
}

}  // extern "C"
