// The two-axis transpose, for now through the redistribution engine with
// the axes exchanged.
#include "vrenk_trans_2d.h"

#include "vrenk_movers.h"

extern "C" int VRENK_i_trans_2d(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref) {
  static const int exchange[2] = {1, 0};
  return VRENK_i_new_send(a, *b_ref, exchange);
}
