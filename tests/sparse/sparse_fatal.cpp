// Cases that end the calling thread, run one per job by name.
#include <cstring>

#include <kov/kov-c.h>

int main(int argc, char **argv) {
  if (argc < 2 || KOV_init() != 0) return 2;
  int n = 3;
  KOV_array_t rows = nullptr, cols = nullptr, vals = nullptr, A = nullptr, B = nullptr;
  KOV_declare(&rows, 1, &n, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC);
  KOV_declare(&cols, 1, &n, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC);
  KOV_declare(&vals, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_zero_elements(rows);
  KOV_zero_elements(cols);
  KOV_zero_elements(vals);
  if (KOV_declare_sparse(&A, KOV_SPARSE_COO, 2, 2, rows, cols, vals) != 0) return 3;
  if (std::strcmp(argv[1], "sparse_as_values") == 0)
    KOV_declare_sparse(&B, KOV_SPARSE_COO, 2, 2, rows, cols, A);
  // Not reached when the case ends the thread.
  KOV_exit();
  return 0;
}
