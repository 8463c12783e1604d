// The calling thread's stream state, kept with its parameters.
#pragma once

#include <cstdint>

#include "vrenk_rand_lcg.h"

namespace kov::lcg {

// Sets and answers the start state of a fill: seed | 1 on restart, else the
// stored state advanced by count positions (masked). Atomic per cookie.
uint64_t start_state(bool restart, int64_t seed, uint64_t count, const Params &p);

}  // namespace kov::lcg
