// Whole-array reduction: each process reduces its local part with a typed
// kernel, then one all-reduce on the grid's all-process communicator gives
// every grid process the result. Complex MAX and MIN combine through
// non-commutative operations of the library's own, so that among
// processes whose local results tie the one of highest rank wins.
#include <cstdint>

#include "vrenk_reduction_kernels.h"
#include "vrenk_array_ops.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"

namespace {

using namespace kov::ew;

// MPI passes the lower-ranked operand as in and the higher-ranked one as inout, so an element
// keeps the higher ranks' value unless replaces picks the lower one. The signature lacks MPI's
// datatype argument, which the extern "C" wrappers below drop.
template <bool Max, class T>
void combine(void *in, void *inout, const int *len) {
  const T *a = static_cast<const T *>(in);
  T *b = static_cast<T *>(inout);
  for (int i = 0; i < *len; ++i)
    if (replaces<Max>(a[i], b[i])) b[i] = a[i];
}

// A negative count is treated as 0, and result is still written, with whatever reduce_run returns
// for an empty run.
template <class T>
void local(const void *data, int count, void *result, int op) {
  // The range test relies on KOV_OP_MAX being the lowest operation code and KOV_OP_SUM the
  // highest. For a code outside that range result is left untouched.
  if (op < KOV_OP_MAX || op > KOV_OP_SUM) return;
  *static_cast<T *>(result) = reduce_run(static_cast<const T *>(data), count < 0 ? 0 : count, 1, op);
}

// The datatype and operation of a complex MAX or MIN, made for one
// combine and freed after it.
struct ComplexOp {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  MPI_Op op = MPI_OP_NULL;
  // Callers must pass a complex code and MPI_MAX or MPI_MIN: any code but KOV_TYPE_CMPX8 is taken
  // as double precision, and any operation but MPI_MAX as the minimum.
  ComplexOp(int code, MPI_Op which) {
    const bool single = code == KOV_TYPE_CMPX8;
    // One item is a whole complex number, so the len that MPI hands to combine counts complex
    // elements, not their real parts.
    MPI_Type_contiguous(2, single ? MPI_FLOAT : MPI_DOUBLE, &type);
    MPI_Type_commit(&type);
    MPI_User_function *f = single ? (which == MPI_MAX ? cmpx8comp_max : cmpx8comp_min)
                                  : (which == MPI_MAX ? cmpx16comp_max : cmpx16comp_min);
    // The 0 declares the operation non-commutative, which makes MPI keep the operands in rank
    // order; the tie rule depends on it.
    MPI_Op_create(f, 0, &op);
  }
  ~ComplexOp() {
    MPI_Op_free(&op);
    MPI_Type_free(&type);
  }
  // A copy would free the same MPI handles a second time.
  ComplexOp(const ComplexOp &) = delete;
  ComplexOp &operator=(const ComplexOp &) = delete;
};

// How a combine of a type code travels: the datatype and the count factor,
// or a null datatype for a type without a combine.
MPI_Datatype plain_type(int code, int *factor) {
  *factor = 1;
  switch (code) {
    case KOV_TYPE_INT4: return MPI_INT;
    case KOV_TYPE_INT8: return MPI_LONG_LONG_INT;
    case KOV_TYPE_REAL4: return MPI_FLOAT;
    case KOV_TYPE_REAL8: return MPI_DOUBLE;
    // A complex number travels as two reals, so 3 elements become a count of 6. That suits a sum,
    // which adds real and imaginary parts separately.
    case KOV_TYPE_CMPX8: *factor = 2; return MPI_FLOAT;
    case KOV_TYPE_CMPX16: *factor = 2; return MPI_DOUBLE;
    default: return MPI_DATATYPE_NULL;
  }
}

bool is_complex_code(int code) { return code == KOV_TYPE_CMPX8 || code == KOV_TYPE_CMPX16; }

// root < 0: all-reduce.
int combine_on(void *send, void *receive, int count, int type, MPI_Op op, int root, MPI_Comm comm) {
  int factor = 1;
  MPI_Datatype t = plain_type(type, &factor);
  if (t == MPI_DATATYPE_NULL) return -1;
  // MPI_MAX or MPI_MIN on the pairs would pick real and imaginary parts independently and could
  // return a number that no process holds. ComplexOp compares whole elements, so count is passed
  // unscaled here.
  if (is_complex_code(type) && op != MPI_SUM) {
    ComplexOp c(type, op);
    return root < 0 ? MPI_Allreduce(send, receive, count, c.type, c.op, comm)
                    : MPI_Reduce(send, receive, count, c.type, c.op, root, comm);
  }
  return root < 0 ? MPI_Allreduce(send, receive, count * factor, t, op, comm)
                  : MPI_Reduce(send, receive, count * factor, t, op, root, comm);
}

// A process outside the grid leaves with 0 and result unwritten, before the operation, type and
// result are checked. The others must all reach the combine, since it is collective.
int reduce(VRENK_descriptor_p d, int op, void *result) {
  kov::DescLock lock(VRENK_PGRID_LOCK_NOBLACS, d);
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(d);
  if (comm == MPI_COMM_NULL) return 0;
  int me = 0;
  VRENK_get_myrank(&me);
  // The product starts at 1, so a rank-0 array counts as one element.
  int64_t n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i];
  // An array held whole is counted on its home process only. Otherwise a sum of 10 held by 4
  // processes would come out as 40.
  if (d->distrib == 0 && me != d->home) n = 0;
  MPI_Op mop;
  switch (op) {
    case KOV_OP_MIN: mop = MPI_MIN; break;
    case KOV_OP_MAX: mop = MPI_MAX; break;
    case KOV_OP_SUM: mop = MPI_SUM; break;
    default: return KOV_ERR_ARG_OP;
  }
  if (!kov::is_array_type(d->type)) return KOV_ERR_ARG_DTYPE;
  if (!result) return KOV_ERR_ARG_NULL;
  return kov::dispatch_type(d->type, [&](auto e) {
    using T = typename decltype(e)::type;
    T part = reduce_run(static_cast<const T *>(d->local_data_address), n, 1, op);
    if constexpr (is_complex<T>) {
      kov_i_mpi_allreduce(&part, result, 1, d->type, mop, comm);
    } else if constexpr (std::is_floating_point_v<T>) {
      // A real sum goes straight to MPI, while MAX and MIN also pass n > 0, which tells
      // combine_extremes whether this process had any elements.
      if (op == KOV_OP_SUM)
        MPI_Allreduce(&part, result, 1, kov::Elem<T>::mpi(), mop, comm);
      else
        combine_extremes(&part, 1, n > 0, op, static_cast<T *>(result), comm);
    } else {
      int factor;
      MPI_Allreduce(&part, result, 1, plain_type(d->type, &factor), mop, comm);
    }
    return 0;
  });
}

}  // namespace

extern "C" {

void cmpx8comp_max(void *in, void *inout, int *len, MPI_Datatype *) { combine<true, KOV_cmpx8>(in, inout, len); }
void cmpx8comp_min(void *in, void *inout, int *len, MPI_Datatype *) { combine<false, KOV_cmpx8>(in, inout, len); }
void cmpx16comp_max(void *in, void *inout, int *len, MPI_Datatype *) { combine<true, KOV_cmpx16>(in, inout, len); }
void cmpx16comp_min(void *in, void *inout, int *len, MPI_Datatype *) { combine<false, KOV_cmpx16>(in, inout, len); }

void VRENK_i_reduce_local_int4(const void *data, int count, void *result, int op) { local<int32_t>(data, count, result, op); }
void VRENK_i_reduce_local_int8(const void *data, int count, void *result, int op) { local<int64_t>(data, count, result, op); }
void VRENK_i_reduce_local_real4(const void *data, int count, void *result, int op) { local<float>(data, count, result, op); }
void VRENK_i_reduce_local_real8(const void *data, int count, void *result, int op) { local<double>(data, count, result, op); }
void VRENK_i_reduce_local_cmpx8(const void *data, int count, void *result, int op) { local<KOV_cmpx8>(data, count, result, op); }
void VRENK_i_reduce_local_cmpx16(const void *data, int count, void *result, int op) { local<KOV_cmpx16>(data, count, result, op); }

int kov_i_mpi_allreduce(void *send, void *receive, int count, int type, MPI_Op op, MPI_Comm comm) {
  // Only this entry refuses 64-bit integers; kov_i_mpi_reduce accepts them, and reduce above sends
  // them to MPI_Allreduce directly.
  if (type == KOV_TYPE_INT8) return -1;
  return combine_on(send, receive, count, type, op, -1, comm);
}

// root must be 0 or more, because combine_on takes a negative root as a request for an all-reduce.
int kov_i_mpi_reduce(void *send, void *receive, int count, int type, MPI_Op op, int root,
                     MPI_Comm comm) {
  return combine_on(send, receive, count, type, op, root, comm);
}

// Takes a descriptor, not a public handle; KOV_reduce translates the handle first and then calls
// this.
int VRENK_reduce(void *a, int op, void *result) {
  return kov::guarded([&] { return reduce(static_cast<VRENK_descriptor_p>(a), op, result); });
}

// The scope opens before the handle is translated, so that a fatal
// translation names this routine.
int KOV_reduce(KOV_array_t a, KOV_op_type op, void *result) {
  return kov::entry("KOV_reduce", [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, d);
    return VRENK_reduce(d, op, result);
  });
}

}  // extern "C"
