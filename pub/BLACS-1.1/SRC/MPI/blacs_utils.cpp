// Timers of the ScaLAPACK timing routines, message-id queries, and the
// shims through which the layer reaches MPI's Fortran conventions.
#include <vector>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"

namespace {

// Hands out the scope's current id, then advances the counter, wrapping before it reaches
// max_msg_id. With min_msg_id 5 and max_msg_id 8, successive calls give 5, 6, 7 and then 5 again.
int next_id(int ConTxt, const char *scope, const char *unit) {
  BlacsContext *c = BI_Context(ConTxt, unit);
  // A null answer from BI_ScopeOf leaves cur_scope as an earlier call set it; if none is set,
  // all_scope serves. The choice is stored back, so the context has a current scope from here on.
  if (BlacsScope *s = BI_ScopeOf(c, BI_Lower(scope))) c->cur_scope = s;
  BlacsScope *s = c->cur_scope ? c->cur_scope : &c->all_scope;
  c->cur_scope = s;
  int id = s->msg_id;
  if (++s->msg_id >= s->max_msg_id) s->msg_id = s->min_msg_id;
  return id;
}

}  // namespace

extern "C" {

// No CPU clock is read: the result is a constant negative value, so the difference of two calls is
// 0.
double Cdcputime00(void) { return -1.0; }
double dcputime00_(void) { return -1.0; }
double Cdwalltime00(void) { return MPI_Wtime(); }
double dwalltime00_(void) { return MPI_Wtime(); }

// Send and receive queries draw on the same counter of a scope, so a call of either kind moves the
// id the other will get next.
int Ckbsid(int ConTxt, const char *scope) { return next_id(ConTxt, scope, "kbsid_"); }
int Ckbrid(int ConTxt, const char *scope) { return next_id(ConTxt, scope, "kbrid_"); }
int kbsid_(int *ConTxt, const char *scope, size_t) { return next_id(*ConTxt, scope, "kbsid_"); }
int kbrid_(int *ConTxt, const char *scope, size_t) { return next_id(*ConTxt, scope, "kbrid_"); }
// The arguments are ignored, so both ends of a message get the same id without sharing a counter.
int Cksendid(int, int, int) { return 9977; }
int Ckrecvid(int, int, int) { return 9977; }
int ksendid_(int *, int *, int *) { return 9977; }
int krecvid_(int *, int *, int *) { return 9977; }

// Start of MPI by the process query.
BI_HIDDEN void bi_f77_init_(void) { MPI_Init(nullptr, nullptr); }

// The Fortran handle of MPI_COMM_WORLD and, on request, the Fortran values
// of 23 MPI constants: the predefined communicators, groups, request,
// operations and datatypes the layer might pass to Fortran.
BI_HIDDEN void bi_f77_get_constants_(int *comm_world, int *want, int *constants) {
  *comm_world = MPI_Comm_c2f(MPI_COMM_WORLD);
  if (!*want || !constants) return;
  // The order is part of the interface, since the caller tells the values apart by index alone.
  // The array given must have room for all 23.
  const int values[23] = {
      MPI_Comm_c2f(MPI_COMM_WORLD),  MPI_Comm_c2f(MPI_COMM_SELF),
      MPI_Comm_c2f(MPI_COMM_NULL),   MPI_Group_c2f(MPI_GROUP_EMPTY),
      MPI_Group_c2f(MPI_GROUP_NULL), MPI_Request_c2f(MPI_REQUEST_NULL),
      MPI_Op_c2f(MPI_OP_NULL),       MPI_Op_c2f(MPI_SUM),
      MPI_Op_c2f(MPI_MAX),           MPI_Op_c2f(MPI_MIN),
      MPI_Type_c2f(MPI_DATATYPE_NULL), MPI_Type_c2f(MPI_BYTE),
      MPI_Type_c2f(MPI_PACKED),      MPI_Type_c2f(MPI_INT),
      MPI_Type_c2f(MPI_FLOAT),       MPI_Type_c2f(MPI_DOUBLE),
      MPI_Type_c2f(MPI_C_FLOAT_COMPLEX), MPI_Type_c2f(MPI_C_DOUBLE_COMPLEX),
      MPI_Type_c2f(MPI_SHORT),       MPI_Type_c2f(MPI_UNSIGNED_SHORT),
      MPI_Type_c2f(MPI_LONG),        MPI_ANY_SOURCE,
      MPI_ANY_TAG};
  for (int i = 0; i < 23; ++i) constants[i] = values[i];
}

// The C binding hands back a predefined attribute such as MPI_TAG_UB as a pointer to an int, hence
// the dereference. When nothing is found *attribute keeps its old value, so *flag must be tested
// first.
BI_HIDDEN void bi_f77_mpi_attr_get_(int *comm, int *keyval, int *attribute, int *flag,
                                    int *ierr) {
  void *value = nullptr;
  int found = 0;
  *ierr = MPI_Comm_get_attr(MPI_Comm_f2c(*comm), *keyval, &value, &found);
  *flag = found ? 1 : 0;
  if (found && value) *attribute = *static_cast<int *>(value);
}

BI_HIDDEN void bi_f77_mpi_initialized_(int *flag, int *ierr) {
  int f = 0;
  *ierr = MPI_Initialized(&f);
  *flag = f ? 1 : 0;
}

// The reduction function follows the C binding's conventions.
BI_HIDDEN void bi_f77_mpi_op_create_(MPI_User_function *function, int *commute, int *op,
                                     int *ierr) {
  MPI_Op o;
  *ierr = MPI_Op_create(function, *commute != 0, &o);
  *op = MPI_Op_c2f(o);
}

BI_HIDDEN void bi_f77_mpi_test_(int *request, int *flag, MPI_Fint *status, int *ierr) {
  // MPI_Test works on a local C handle and sets it to MPI_REQUEST_NULL on completion, so it is
  // converted back into *request afterwards.
  MPI_Request r = MPI_Request_f2c(*request);
  MPI_Status s;
  int f = 0;
  *ierr = MPI_Test(&r, &f, &s);
  *request = MPI_Request_c2f(r);
  *flag = f ? 1 : 0;
  if (status) MPI_Status_c2f(&s, status);
}

// A Fortran status holds as many integers as the C status's bytes allow.
constexpr size_t kFortranStatusSize = sizeof(MPI_Status) / sizeof(MPI_Fint);

BI_HIDDEN void bi_f77_mpi_testall_(int *count, int *requests, int *flag, MPI_Fint *statuses,
                                   int *ierr) {
  const int n = *count > 0 ? *count : 0;
  // At least one element, so that data() is a usable pointer even for a count of zero or less.
  std::vector<MPI_Request> r(n > 0 ? n : 1);
  std::vector<MPI_Status> s(n > 0 ? n : 1);
  for (int i = 0; i < n; ++i) r[i] = MPI_Request_f2c(requests[i]);
  int f = 0;
  *ierr = MPI_Testall(n, r.data(), &f, s.data());
  for (int i = 0; i < n; ++i) {
    requests[i] = MPI_Request_c2f(r[i]);
    // Statuses are defined only once all requests are complete. With a 24-byte MPI_Status and
    // 4-byte integers the stride is 6, so status 2 starts at integer 12.
    if (f && statuses) MPI_Status_c2f(&s[i], statuses + i * kFortranStatusSize);
  }
  *flag = f ? 1 : 0;
}

}  // extern "C"
