// Shared-memory storage of kinds KOV_USE_MMAP and KOV_USE_SHMGET: on every
// node one segment holds the subgrids of the node's grid processes back to
// back, so each can address the others' parts.
#include <cstdlib>
#include <vector>

#include "quarn.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_query.h"
#include "vrenk_sysinfo.h"

extern "C" {

int kov_shmem_desc_init(VRENK_descriptor_p d, int kind) {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  int fail = 0;
  d->local_data_address = nullptr;
  d->shm_descriptor = nullptr;
  KOV_shmem_desc_p rec = nullptr;
  const MPI_Comm all = VRENK_desc_pgrid_all_comm(d);
  if (all != MPI_COMM_NULL) {
    int n, r, wrank;
    MPI_Comm_size(all, &n);
    MPI_Comm_rank(all, &r);
    MPI_Comm_rank(w, &wrank);
    int *smp_size, *smp_index, np;
    KOV_sys_get_node_smp_info(&smp_size, &smp_index, &np);
    rec = static_cast<KOV_shmem_desc_p>(std::calloc(1, sizeof(KOV_shmem_desc_t)));
    if (!rec) KOV_i_error_malloc();
    MPI_Comm_split(all, smp_index[wrank], r, &rec->smp_comm);
    rec->sgrid_addr = static_cast<void **>(std::calloc(n, sizeof(void *)));
    if (!rec->sgrid_addr) KOV_i_error_malloc();
    int *list, nlist;
    KOV_sys_get_same_smp_list(&list, &nlist);

    std::vector<int64_t> bytes(n, 0), offset(n, -1);
    for (int pos = 0; pos < n && !fail; ++pos) {
      int p = pos;
      if (KOV_array_query(d, 6, &p, &bytes[pos]) != 0) fail = 1;
    }
    // Offsets in node order; ranks of the thread's world turned into grid
    // ranks.
    MPI_Group wg, ag;
    MPI_Comm_group(w, &wg);
    MPI_Comm_group(all, &ag);
    std::vector<int> in_all(nlist);
    MPI_Group_translate_ranks(wg, nlist, list, ag, in_all.data());
    MPI_Group_free(&wg);
    MPI_Group_free(&ag);
    int64_t total = 0;
    for (int k = 0; k < nlist && !fail; ++k) {
      int pos = in_all[k];
      if (pos == MPI_UNDEFINED) continue;
      offset[pos] = total;
      total += bytes[pos];
    }
    if (!fail && total > 0) {
      quarn_attr_t attr;
      int node_rank;
      MPI_Comm_rank(rec->smp_comm, &node_rank);
      if (quarn_attr_init(&attr) != 0 || (kind != KOV_USE_MMAP && kind != KOV_USE_SHMGET) ||
          quarn_attr_setshm(&attr, kind == KOV_USE_MMAP ? 4096 : 0x4000) != 0) {
        fail = 1;
      }
      int id = -1;
      if (!fail && node_rank == 0 &&
          quarn_init(&rec->A, -1, 0x8000, static_cast<size_t>(total), QUARN_CREATE, &attr) == 0)
        id = quarn_get_info(rec->A, QUARN_INFO_ID);
      // Every node process takes part in the broadcast, failed or not.
      int local_fail = fail;
      MPI_Bcast(&id, 1, MPI_INT, 0, rec->smp_comm);
      if (id < 0) fail = 1;
      if (!fail && node_rank != 0 &&
          quarn_init(&rec->A, -1, id, static_cast<size_t>(total), QUARN_ATTACH, nullptr) != 0)
        fail = 1;
      fail |= local_fail;
      MPI_Barrier(rec->smp_comm);
      MPI_Allreduce(MPI_IN_PLACE, &fail, 1, MPI_INT, MPI_MAX, rec->smp_comm);
      // Everyone is attached: the segment now goes when the last detaches.
      if (node_rank == 0 && rec->A) quarn_release_when_detached(rec->A);
      if (!fail) {
        auto *base = static_cast<char *>(quarn_active_addr(rec->A));
        if (!base) fail = 1;
        rec->base_address = base;
        for (int pos = 0; pos < n && base; ++pos)
          if (offset[pos] >= 0) rec->sgrid_addr[pos] = base + offset[pos];
        if (base) d->local_data_address = rec->sgrid_addr[r];
      }
    }
  }
  MPI_Barrier(w);
  d->shm_descriptor = rec;
  MPI_Allreduce(MPI_IN_PLACE, &fail, 1, MPI_INT, MPI_MAX, w);
  if (fail && rec) {
    // Nothing of a failed declaration stays attached.
    KOV_i_shmem_desc_free(d);
    d->local_data_address = nullptr;
  }
  return fail ? KOV_ERR_MEMALLOC : 0;
}

int KOV_i_shmem_desc_free(VRENK_descriptor_p d) {
  if (!d || !d->shm_descriptor) return 0;
  KOV_shmem_desc_p rec = d->shm_descriptor;
  int s, q, result = 0;
  MPI_Comm_size(rec->smp_comm, &s);
  MPI_Comm_rank(rec->smp_comm, &q);
  // One process at a time, highest node rank first and the creator last.
  for (int i = s - 1; i >= 0; --i) {
    if (q == i && rec->A) result = quarn_exit(&rec->A);
    MPI_Barrier(rec->smp_comm);
  }
  MPI_Comm_free(&rec->smp_comm);
  std::free(rec->sgrid_addr);
  std::free(rec);
  d->shm_descriptor = nullptr;
  return result;
}

}  // extern "C"
