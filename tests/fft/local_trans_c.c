/* The local scaled transposes called from C with six arguments: b must be
 * exactly the transpose of a (scale 1) or scale times it, for row and
 * column vectors, thin and wide matrices and odd extents, in both
 * precisions, with nothing past b written. Exits non-zero on a failure. */
#include <stdio.h>
#include <stdlib.h>

#include "vrenk_fftpack.h"

#define GUARD 16

/* One member per precision: fills a with index values, transposes, checks. */
#define CHECK_TRANS(NAME, R, ROUTINE)                                                  \
  static int NAME(int m, int n, R scale) {                                             \
    long count = (long)m * n, i, j;                                                    \
    R *a = malloc(sizeof(R) * count), *b = malloc(sizeof(R) * (count + GUARD));        \
    int bad = 0;                                                                       \
    if (!a || !b) return 1;                                                            \
    for (i = 0; i < count; ++i) a[i] = (R)(i % 1000003) - (R)7.25;                     \
    for (i = 0; i < count + GUARD; ++i) b[i] = (R)-1.5;                                \
    ROUTINE("O", &scale, a, &m, &n, b);                                                \
    for (i = 0; i < m; ++i)                                                            \
      for (j = 0; j < n; ++j) bad |= b[j + i * n] != scale * a[i + j * m];             \
    for (i = count; i < count + GUARD; ++i) bad |= b[i] != (R)-1.5;                    \
    if (bad) printf("FAILED: " #ROUTINE " of %d x %d, scale %g\n", m, n, (double)scale); \
    free(a);                                                                           \
    free(b);                                                                           \
    return bad;                                                                        \
  }
CHECK_TRANS(check_d, double, dtrans_)
CHECK_TRANS(check_s, float, strans_)

int main(void) {
  static const int shapes[][2] = {{1, 1}, {1, 7}, {7, 1}, {3, 1000}, {1000, 3}, {517, 263}};
  int failed = 0;
  size_t k;
  for (k = 0; k < sizeof shapes / sizeof shapes[0]; ++k) {
    failed |= check_d(shapes[k][0], shapes[k][1], 1.0);
    failed |= check_s(shapes[k][0], shapes[k][1], 1.0f);
    failed |= check_d(shapes[k][0], shapes[k][1], -0.5);
    failed |= check_s(shapes[k][0], shapes[k][1], 4.0f);
  }
  if (!failed) printf("local transposes exact\n");
  return failed;
}
