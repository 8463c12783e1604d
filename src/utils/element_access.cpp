// One element of a dense array addressed by its global coordinates: set
// and get on its owner, with the value passed to every grid process or to
// one named process, and the byte-wise fetch for one destination that the
// strided section gather builds on.
//
// Process numbers in the arguments, the process table and the home field
// are world ranks; every transfer runs on the grid's all-process
// communicator of the calling thread, so a world rank that names a partner
// or a broadcast root is translated into that communicator's rank first.
// A process outside the grid takes no part in any transfer.
#include <cstring>
#include <optional>

#include "vrenk_element_access.h"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_proc_grid.h"

namespace {

constexpr int kTagOnProc = 9;
constexpr int kTagFetch = 1001;

MPI_Comm thread_world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// The rank of a world rank in the grid communicator all.
int grid_rank(MPI_Comm all, int world_rank) {
  int out = MPI_UNDEFINED;
  VRENK_MPI_Comm_translate_ranks(thread_world(), 1, &world_rank, all, &out);
  return out;
}

int grid_size(VRENK_procgrid_desc_p g) {
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n;
}

// Whether world rank p is a process of the array's grid. Every process
// holds the grid's process table, so all of them answer alike.
bool in_grid(VRENK_descriptor_p d, int p) {
  int nprocs = 0;
  VRENK_get_nprocs(&nprocs);
  if (p < 0 || p >= nprocs) return false;
  const int n = grid_size(d->procgrid_descriptor);
  const int32_t *table = VRENK_desc_pgrid_proc_table_ptr(d);
  if (!table) return p < n;
  for (int pos = 0; pos < n; ++pos)
    if (table[pos] == p) return true;
  return false;
}

// Where the element lives, as the operations see it.
struct Site {
  VRENK_descriptor_p d;
  int owner;               // world rank
  int me;                  // world rank
  MPI_Comm all;            // null outside the grid
  unsigned char *element;  // the owner's storage of the element, else null
};

// The opening every operation shares: the scope only at a non-zero safety
// level, translation, the lock, the coordinate and process checks (all
// before any transfer), owner and offset; then work(site) by element type.
// An integer8 array answers 12 where refuse8(site) says so, 0 elsewhere.
template <class Work, class Refuse8>
int element_op(const char *name, int level, KOV_array_t a, const int *coords, const int *proc,
               Work work, Refuse8 refuse8) {
  std::optional<kov::SafetyScope> scope;
  if (KOV_get_safety() != 0) scope.emplace(name);
  return kov::entry<kov::Road{.open = kov::Open::never}>(name, [&](kov::Call &call) -> int {
    kov::NameScope named(name);
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(level, d);
    if (!coords) return KOV_ERR_ARG_NULL;
    for (int i = 0; i < d->rank; ++i)
      if (coords[i] < 0 || coords[i] >= d->extents[i]) return KOV_ERR_ARG_COOR;
    if (proc && !in_grid(d, *proc)) return KOV_ERR_ARG_HOME;
    Site s{d, 0, 0, VRENK_desc_pgrid_all_comm(d), nullptr};
    int offset = 0;
    VRENK_i_get_dist_coordinates(d, coords, &s.owner, &offset);
    VRENK_get_myrank(&s.me);
    if (s.me == s.owner)
      s.element = static_cast<unsigned char *>(d->local_data_address) +
                  static_cast<long>(offset) * d->size;
    if (d->type == KOV_TYPE_INT8) return refuse8(s) ? KOV_ERR_ARG_DTYPE : 0;
    return kov::dispatch_type<kov::FamilyTypes>(d->type, [&](auto e) { return work(e, s); });
  });
}

template <class E>
void send(const void *buf, int items, int to_world, const Site &s) {
  MPI_Send(buf, items, E::mpi(), grid_rank(s.all, to_world), kTagOnProc, s.all);
}

// The number of items that arrived: 0 when the sender had no value.
template <class E>
int recv(void *buf, int from_world, const Site &s) {
  MPI_Status st;
  MPI_Recv(buf, E::factor, E::mpi(), grid_rank(s.all, from_world), kTagOnProc, s.all, &st);
  int items = 0;
  MPI_Get_count(&st, E::mpi(), &items);
  return items;
}

// A null value buffer is no reason for a partner to wait: the transfers
// still take place (from an empty message, into scratch) and the process
// that passed it, or the owner that received nothing, answers 31.
constexpr int kNull = KOV_ERR_ARG_NULL;

}  // namespace

extern "C" {

int KOV_set_array_element(KOV_array_t a, int *coordinates, void *value) {
  return element_op(
      "KOV_set_array_element", VRENK_PGRID_LOCK_NONE, a, coordinates, nullptr,
      // The refusals read only what every process is given alike (the
      // element type, the value argument), so every process answers them,
      // the owner's partners included.
      [&](auto e, const Site &s) -> int {
        if (!value) return kNull;
        if (s.element) std::memcpy(s.element, value, decltype(e)::size);
        return 0;
      },
      [](const Site &) { return true; });
}

int KOV_set_array_element_on_proc(KOV_array_t a, int *coordinates, void *value, int proc) {
  return element_op(
      "KOV_set_array_element_on_proc", VRENK_PGRID_LOCK_NOBLACS, a, coordinates, &proc,
      [&](auto e, const Site &s) -> int {
        using E = decltype(e);
        if (s.me == proc) {
          if (s.me == s.owner) {
            if (!value) return kNull;
            std::memcpy(s.element, value, E::size);
          } else {
            send<E>(value, value ? E::factor : 0, s.owner, s);
            if (!value) return kNull;
          }
        } else if (s.me == s.owner) {
          if (recv<E>(s.element, proc, s) == 0) return kNull;
        }
        return 0;
      },
      [&](const Site &s) { return s.me == proc || s.me == s.owner; });
}

int KOV_get_array_element(KOV_array_t a, int *coordinates, void *value) {
  return element_op(
      "KOV_get_array_element", VRENK_PGRID_LOCK_NOBLACS, a, coordinates, nullptr,
      [&](auto e, const Site &s) -> int {
        using E = decltype(e);
        if (s.all == MPI_COMM_NULL) return 0;
        typename E::type scratch{};
        void *to = value ? value : &scratch;
        if (s.element) std::memcpy(to, s.element, E::size);
        MPI_Bcast(to, E::factor, E::mpi(), grid_rank(s.all, s.owner), s.all);
        return value ? 0 : kNull;
      },
      [](const Site &) { return true; });
}

int KOV_get_array_element_on_proc(KOV_array_t a, int *coordinates, void *value, int proc) {
  return element_op(
      "KOV_get_array_element_on_proc", VRENK_PGRID_LOCK_NOBLACS, a, coordinates, &proc,
      [&](auto e, const Site &s) -> int {
        using E = decltype(e);
        if (s.me == proc) {
          typename E::type scratch{};
          void *to = value ? value : &scratch;
          if (s.me == s.owner)
            std::memcpy(to, s.element, E::size);
          else
            recv<E>(to, s.owner, s);
          return value ? 0 : kNull;
        }
        if (s.me == s.owner) send<E>(s.element, E::factor, proc, s);
        return 0;
      },
      [&](const Site &s) { return s.me == proc || s.me == s.owner; });
}

void VRENK_i_get_elem(VRENK_descriptor_p d, const int *coordinates, const int *destination,
                      void *buffer) {
  if (VRENK_pgrid_member(d) < 0) return;
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  MPI_Comm all = VRENK_desc_pgrid_all_comm(d);
  if (all == MPI_COMM_NULL) return;
  const char gorder = VRENK_pgrid_order(g);
  int owner_coords[VRENK_MAX_RANK + 1] = {}, local[VRENK_MAX_RANK + 1] = {};
  for (int i = 0; i < d->rank; ++i) {
    const int nb = d->block_sizes[i];
    const int P = i < g->rank ? g->grid_extents[i] : 1;
    owner_coords[i] = (coordinates[i] / nb + d->block_start[i]) % P;
    local[i] = nb * (coordinates[i] / (nb * P)) + coordinates[i] % nb;
  }
  const int owner = d->distrib ? VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, owner_coords,
                                                        nullptr, gorder)
                               : grid_rank(all, d->home);
  const int dest = VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, destination, nullptr, gorder);
  int me = 0;
  MPI_Comm_rank(all, &me);
  const long offset =
      static_cast<long>(VRENK_i_ND_to_1_coords(d->rank, d->subgrid_sizes, local, nullptr,
                                               VRENK_desc_order(d))) * d->size;
  const auto *src = static_cast<const unsigned char *>(d->local_data_address) + offset;
  if (me == dest) {
    if (me == owner)
      std::memcpy(buffer, src, d->size);
    else
      MPI_Recv(buffer, d->size, MPI_BYTE, owner, kTagFetch, all, MPI_STATUS_IGNORE);
  } else if (me == owner) {
    MPI_Send(src, d->size, MPI_BYTE, dest, kTagFetch, all);
  }
}

}  // extern "C"
