// A one-process program for the debugger test: it declares a 3 x 4 double
// array whose element (i, j) holds 10 i + j and stops in debugger_stop,
// where gdb calls the library's debugger entries on it; beside it a 3 x 4
// integer8 array whose element (i, j) holds 2^40 + 1000 i + j.
#include <cstdint>
#include <cstdio>

#include <kov/kov-c.h>

extern "C" {
KOV_array_t debugger_array = nullptr;
KOV_array_t debugger_long_array = nullptr;

__attribute__((noinline)) void debugger_stop(void) { asm volatile("" ::: "memory"); }
}

int main() {
  if (KOV_init() != 0) return 1;
  int extents[2] = {3, 4};
  if (KOV_declare(&debugger_array, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0) return 1;
  if (KOV_declare(&debugger_long_array, 2, extents, KOV_TYPE_INT8, nullptr, KOV_USE_MALLOC) != 0)
    return 1;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) {
      int at[2] = {i, j};
      double v = 10.0 * i + j;
      KOV_set_array_element(debugger_array, at, &v);
    }
  // One process holds the whole array, column by column.
  int64_t *longs = nullptr;
  if (KOV_get_attribute(debugger_long_array, KOV_SGRID_ADDR, 0, &longs) != 0 || !longs) return 1;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) longs[i + 3 * j] = (int64_t{1} << 40) + 1000 * i + j;
  debugger_stop();
  // What the debugger assigned to element (2, 1).
  int at[2] = {2, 1};
  double v = 0;
  KOV_get_array_element(debugger_array, at, &v);
  std::printf("after: %g\n", v);
  KOV_free(&debugger_array);
  KOV_free(&debugger_long_array);
  return KOV_exit();
}
