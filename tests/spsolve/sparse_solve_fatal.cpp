// Cases of the sparse direct solve that end the calling thread, run one
// per job by name.
#include <cstring>

#include <kov/kov-c.h>

int main(int argc, char **argv) {
  if (argc < 2 || KOV_init() != 0) return 2;
  int n = 3, id = 0, options[4] = {1, 0, 0, 0};
  int ext[2] = {3, 3};
  KOV_array_t b = nullptr, dense = nullptr;
  KOV_declare(&b, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&dense, 2, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  if (std::strcmp(argv[1], "dense_as_matrix") == 0) KOV_sparse_solve(dense, b, options, nullptr, &id);
  // Not reached when the case ends the thread.
  KOV_exit();
  return 0;
}
