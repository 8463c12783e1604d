/* What start-up learns of the machine: page size, processor kind, processors
 * online, the external cache size, and which processes share an SMP node. */
#ifndef VRENK_SYSINFO_H
#define VRENK_SYSINFO_H

#include <mpi.h>
#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { NORVIK2 = 0, NORVIK3 = 1, X86 = 2, UNKNOWN = 3 } KOV_chip_t;

KOV_API void VRENK_i_init_nodeinfo(int *code);
KOV_API int KOV_i_chip_init(void);
KOV_API KOV_chip_t KOV_i_chip(void);
KOV_API int KOV_i_page_size(void);
KOV_API void VRENK_i_nodename(char *buffer);
KOV_API int VRENK_i_nodeinfo_cleanup(void);

/* Node membership of one communicator. */
typedef struct smp_info_entry {
  int *same_smp_list;
  int n_same_smp;
  int *smp_size;
  int *smp_index;
  int nprocs;
  float cpus_per_proc;
  int on_single_smp;
  MPI_Comm comm;
  MPI_Comm smp_comm;
  struct smp_info_entry *next;
} smp_info_entry_t;

KOV_API void KOV_sys_smp_info_init(void);
KOV_API smp_info_entry_t *KOV_i_sys_get_smp_info_entry(void);
KOV_API void KOV_i_sys_fill_smp_lists(MPI_Comm comm, int *same_smp_list, int *n_same_smp,
                                      int *smp_size, int *smp_index);
/* The lists for n processes whose host identities are host[0 .. n-1], seen
 * from a process whose host is myhost. */
KOV_API void KOV_i_smp_lists_from_hosts(int n, const long *host, long myhost,
                                        int *same_smp_list, int *n_same_smp, int *smp_size,
                                        int *smp_index);
KOV_API void KOV_sys_get_same_smp_list(int **list, int *n);
KOV_API void KOV_sys_get_node_smp_info(int **smp_size, int **smp_index, int *nprocs);
KOV_API MPI_Comm KOV_sys_get_smp_comm(void);
KOV_API int KOV_sys_on_single_smp(void);
KOV_API float KOV_sys_cpus_per_proc(void);
KOV_API void KOV_i_sys_smp_info_cleanup(void);

/* The system-information record: probed once per process. */
KOV_API void KOV_i_sysconf_info_init(MPI_Comm node_comm);
KOV_API void KOV_i_get_ecache_size(int *size);
KOV_API long KOV_i_ncpus_online(void);
KOV_API void kov_i_cleanup_smp_config(void);
KOV_API int KOV_get_ecachesize(void);

KOV_API int KOV_i_check_libkalvix_xarch(void);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SYSINFO_H */
