// Local diagnostic prints: one process's own subgrid, element by element,
// on its standard output. Nothing is collective and nothing is sent.
#include <cstdint>
#include <cstdio>

#include <kov/kov-c.h>
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_types.h"

namespace {

// One element: the running number when asked for, the value, then a
// newline or two blanks.
void print_one(const char *value, bool newline, bool show_index, int i) {
  if (show_index) std::printf("(%d) ", i);
  std::printf("%s%s", value, newline ? "\n" : "  ");
}

}  // namespace

extern "C" {

void VRENK_printf_vector(const void *data, int type, int count, int stride, int newline, int show_index) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  char text[160];
  for (int i = 0; i < count; ++i) {
    const std::int64_t at = static_cast<std::int64_t>(i) * stride;
    switch (type) {
      case KOV_TYPE_INT4:
        std::snprintf(text, sizeof text, "%d", reinterpret_cast<const std::int32_t *>(bytes)[at]);
        break;
      case KOV_TYPE_REAL4:
        std::snprintf(text, sizeof text, "%f", static_cast<double>(reinterpret_cast<const float *>(bytes)[at]));
        break;
      case KOV_TYPE_REAL8:
        std::snprintf(text, sizeof text, "%f", reinterpret_cast<const double *>(bytes)[at]);
        break;
      case KOV_TYPE_CMPX8: {
        const KOV_cmpx8 &z = static_cast<const KOV_cmpx8 *>(data)[at];
        std::snprintf(text, sizeof text, "( %f , %f )", static_cast<double>(z.real), static_cast<double>(z.imag));
        break;
      }
      case KOV_TYPE_CMPX16: {
        const KOV_cmpx16 &z = static_cast<const KOV_cmpx16 *>(data)[at];
        std::snprintf(text, sizeof text, "( %f , %f )", z.real, z.imag);
        break;
      }
      default:
        KOV_i_warning_internal("vrenk_io_utils", __LINE__);
        return;
    }
    print_one(text, newline != 0, show_index != 0, i);
  }
}

void VRENK_print_local_array(KOV_array_t a, int *proc, int *ierr) {
  *ierr = 0;
  int me = -1, rc = 0;
  VRENK_get_mynode_id(&me, &rc);
  if (me != *proc) return;
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  if (!d->local_data_address) return;
  std::int64_t count = 1;
  for (int k = 0; k < d->rank; ++k) count *= d->subgrid_sizes[k];
  // The running numbers are ints: a subgrid beyond them prints in pieces.
  const auto *bytes = static_cast<const unsigned char *>(d->local_data_address);
  for (std::int64_t done = 0; done < count;) {
    const int n = static_cast<int>(count - done < INT32_MAX ? count - done : INT32_MAX);
    VRENK_printf_vector(bytes + done * d->size, d->type, n, 1, 1, 1);
    done += n;
  }
  std::fflush(stdout);
}

}  // extern "C"
