// Handles that name no live array end the job with the fatal wrong-handle
// report, never with a signal: a freed array, integers that never were
// handles, and arrays declared before a shut-down. `bad_input_fatal
// ENTRY.HANDLE.lLEVEL` runs one case at that safety level on every process.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <mpi.h>

#include <kov/kov-c.h>

namespace {

// Integers that were never handles: an unmapped address, the first page
// above the null page, and a heap block of bytes that look like addresses.
void *wild(const std::string &kind) {
  if (kind == "unmapped") return reinterpret_cast<void *>(uintptr_t{0x7ffff0badc0de000});
  if (kind == "low") return reinterpret_cast<void *>(uintptr_t{0x10000});
  static uintptr_t garbage[4];
  for (uintptr_t &g : garbage) g = reinterpret_cast<uintptr_t>(&garbage[1]) + 3;
  return garbage;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const size_t dot = what.find('.'), last = what.rfind(".l");
  const std::string entry = what.substr(0, dot);
  const std::string handle = what.substr(dot + 1, last - dot - 1);
  const int level = std::atoi(what.c_str() + last + 2);
  MPI_Init(&argc, &argv);
  KOV_init();
  KOV_set_safety(level);
  int P = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &P);
  int e[2] = {2 * P + 1, 5};
  KOV_array_t a = nullptr, b = nullptr;
  KOV_declare(&a, 2, e, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&b, 2, e, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_array_t freed = nullptr;
  KOV_declare(&freed, 2, e, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_array_t kept = freed;
  KOV_free(&freed);
  int lo[2] = {0, 0}, hi[2] = {1, 1}, st[2] = {1, 1}, v = 0;

  KOV_array_t h = kept;
  if (handle.rfind("wild_", 0) == 0) h = wild(handle.substr(5));
  if (handle == "after_exit") {
    h = a;
    KOV_exit();
    KOV_init();
    KOV_set_safety(level);
  }
  if (entry == "copy") KOV_copy_array(h, b);
  if (entry == "copy_into") KOV_copy_array(b, h);
  if (entry == "cshift") KOV_cshift(h, 0, 1);
  if (entry == "free") KOV_free(&h);
  if (entry == "zero") KOV_zero_elements(h);
  if (entry == "attribute") KOV_get_attribute(h, KOV_RANK, 0, &v);
  if (entry == "detailed") KOV_copy_array_detailed(h, b, lo, hi, st, lo, hi, st, nullptr);
  if (entry == "ast") KOV_ast(b, h, lo, hi, st, lo, hi, st, nullptr);
  if (entry == "describe") KOV_describe(h, 0);
  // Entries that translate before their safety scope opens: the report
  // names the entry all the same.
  double x = 2;
  int at[2] = {0, 0}, id = 0;
  if (entry == "scalar_op2") KOV_array_scalar_op2(h, &x, KOV_OP_MUL);
  if (entry == "reduce_axis") KOV_reduce_axis(h, KOV_OP_SUM, 0, b);
  if (entry == "set_element") KOV_set_array_element(h, at, &x);
  if (entry == "get_element") KOV_get_array_element(h, at, &x);
  if (entry == "set_element_on_proc") KOV_set_array_element_on_proc(h, at, &x, 0);
  if (entry == "mat_mult") KOV_mat_mult(b, h, b, 0, 1);
  if (entry == "qr_factor") KOV_qr_factor(h, 0, 1, &id);
  if (entry == "cholesky_factor") KOV_cholesky_factor(h, 0, 1);
  if (entry == "sym_eigen") KOV_sym_eigen(h, 0, 1, b, nullptr, b, 0, 0, nullptr, nullptr);
  // Only a missed refusal gets here.
  KOV_exit();
  MPI_Finalize();
  return 0;
}
