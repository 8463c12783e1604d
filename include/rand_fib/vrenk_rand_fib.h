/* The lagged Fibonacci generator: x_k = x_{k-17} + x_{k-5} mod 2^32 over a
 * table of 17 words per generator and process, seeded by the Park-Miller
 * minimal standard generator from the seed and the process's rank. Each
 * fill restarts its positions at words 0 and 12 of the table as the last
 * fill left it. Generators live on the setup registry under ids 1, 2, ...
 * of this process (setups are not collective). */
#ifndef VRENK_RAND_FIB_H
#define VRENK_RAND_FIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new generator of table length n, short lag l and b-bit words, seeded
 * from seed and rank r; answers its id. */
int VRENK_i_setup_rand_fib(int seed, int rank, int n, int l, int b);
/* Fills count elements of the type at data: 0, 12 or 33 (an unknown id,
 * on every process whatever it holds). */
int VRENK_i_rand_fib(int type, long count, void *data, int id);
/* The free without start-up, scope or report: 0 or 33. */
int VRENK_i_free_rand_fib(int id);
/* Single Park-Miller steps on the process-wide state. */
int lcg_1_park_miller(int s);
uint32_t lcg_2_park_miller(int s);

#ifdef __cplusplus
}

#include <memory>
#include <vector>

namespace kov::fib {

// A generator's table, for tests: a copy of the words (empty for an
// unknown id).
std::vector<uint32_t> table_of(int id);
// The process-wide Park-Miller state.
int pm_state();

}  // namespace kov::fib
#endif

#endif /* VRENK_RAND_FIB_H */
