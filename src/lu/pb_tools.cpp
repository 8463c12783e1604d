// The PB-BLAS tools the LU's multiplies stand on: the sub-matrix check,
// the argument report that ends the job, the per-thread work buffer and the
// per-thread topology store. The buffer and the topologies live in the
// runtime's records of the calling thread's communicator cookie, so threads
// on different private communicators never share them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_lu_kernels.h"
#include "vrenk_pub_threads.h"

namespace {

// Descriptor entries, counted from 0.
constexpr int kM = 2, kN = 3, kMB = 4, kNB = 5, kRsrc = 6, kCsrc = 7;

int upper(char c) { return (c >= 'a' && c <= 'z') ? c - 0x20 : c; }

// The slot of a topology letter: broadcasts 0..2, combines 3..5, by scope
// row, column, all; -1 for letters outside that.
int slot(const char *process, const char *scope) {
  int base;
  switch (upper(process ? *process : 0)) {
    case 'B': base = 0; break;
    case 'C': base = 3; break;
    default: return -1;
  }
  switch (upper(scope ? *scope : 0)) {
    case 'R': return base;
    case 'C': return base + 1;
    case 'A': return base + 2;
    default: return -1;
  }
}

char *topologies() {
  char *t = nullptr;
  kov_thread_ptop(&t);
  return t;
}

}  // namespace

extern "C" {

void pbchkmat(int m, int mpos, int n, int npos, int ia, int ja, int *desc, int dpos, int *iia,
              int *jja, int *iarow, int *iacol, int nprow, int npcol, int myrow, int mycol,
              int *nra, int *nca, int *info) {
  chk1mat_(&m, &mpos, &n, &npos, &ia, &ja, desc, &dpos, info);
  if (*info != 0) return;
  // The owners and local indices of the first element; for an empty
  // sub-matrix the position may lie past the matrix, so it is clamped to
  // the matrix (its first local indices are then never used for data).
  int gi = std::max(1, std::min(ia, std::max(1, desc[kM])));
  int gj = std::max(1, std::min(ja, std::max(1, desc[kN])));
  infog2l_(&gi, &gj, desc, &nprow, &npcol, &myrow, &mycol, iia, jja, iarow, iacol);
  *nra = numroc_(&desc[kM], &desc[kMB], &myrow, &desc[kRsrc], &nprow);
  *nca = numroc_(&desc[kN], &desc[kNB], &mycol, &desc[kCsrc], &npcol);
}

void pberror_(int *ictxt, const char *routine, int *info) {
  int nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  blacs_gridinfo_(ictxt, &nprow, &npcol, &myrow, &mycol);
  std::string name = routine ? std::string(routine, strnlen(routine, 32)) : std::string();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  KOV_i_error_pberror(*info, 100, myrow, mycol, name.c_str());
  std::fflush(nullptr);
  blacs_abort_(ictxt, info);
}

char *getpbbuf(const char *mess, int length) {
  KOV_pbbuf_t *r = nullptr;
  kov_thread_getpbbuf(&r);
  if (length < 0) {
    std::free(r->buffer);
    r->buffer = nullptr;
    r->size = 0;
    return nullptr;
  }
  if (length > r->size || !r->buffer) {
    std::free(r->buffer);
    r->buffer = nullptr;
    r->size = 0;
    // A buffer of at least one element keeps the returned address valid
    // for requests of zero bytes.
    r->buffer = static_cast<char *>(std::malloc(std::max(length, 16)));
    if (!r->buffer) {
      char text[128];
      std::snprintf(text, sizeof text, "PBLAS %s ERROR: Memory allocation failed\n",
                    mess ? mess : "");
      KOV_i_error_print(text);
      int code = -1;
      blacs_abort_(&r->abort_context, &code);
    }
    r->size = std::max(length, 16);
  }
  return r->buffer;
}

void pbfreebuf_(void) { getpbbuf("PBFREEBUF", -1); }

char *ptop(const char *process, const char *scope, const char *top) {
  int s = slot(process, scope);
  if (s < 0) return nullptr;
  char *t = topologies();
  if (top && *top != '!') t[s] = *top;
  return &t[s];
}

void ptopget_(const char *process, const char *scope, char *top) {
  char *t = ptop(process, scope, "!");
  if (t && top) *top = *t;
}

void ptopset_(const char *process, const char *scope, const char *top) {
  if (top) ptop(process, scope, top);
}

}  // extern "C"
