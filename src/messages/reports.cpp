// The runtime's reports: internal errors and warnings, out-of-memory and
// handle errors, user errors naming the failing arguments, and warnings.
#include <cstdlib>
#include <string>

#include <mpi.h>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_report.hpp"
#include "vrenk_safety.h"

namespace kov {

// Fills a local array one byte longer than VRENK_PROCNAME_LEN, for the terminator; the return
// copies it into a std::string before the array goes out of scope.
std::string current_procname() {
  char name[VRENK_PROCNAME_LEN + 1];
  VRENK_i_get_current_procname(name);
  return name;
}

// The status of the call is not looked at; rank starts at 0, so that is what gets reported if the
// call leaves it untouched.
int report_rank() {
  int rank = 0;
  VRENK_get_myrank(&rank);
  return rank;
}

}  // namespace kov

namespace {

using kov::current_procname;
using kov::print_message;
using kov::report_rank;

// Name and rank for reports that may come before start-up.
void name_and_rank(std::string &name, int &rank) {
  // The runtime's own name and rank are asked for only once it reports itself initialized;
  // otherwise the name is "unknown" and the rank comes from MPI if possible, else 0.
  int up = 0;
  VRENK_initialized(&up);
  if (up) {
    name = current_procname();
    rank = report_rank();
    return;
  }
  name = "unknown";
  rank = 0;
  int mpi_up = 0, mpi_down = 0;
  MPI_Initialized(&mpi_up);
  // MPI_Initialized stays true after MPI_Finalize, so both flags are needed: MPI_Comm_rank may be
  // called only between the two.
  MPI_Finalized(&mpi_down);
  if (mpi_up && !mpi_down) MPI_Comm_rank(MPI_COMM_WORLD, &rank);
}

// Prints on one process so that a job-wide warning appears once, not once per process. The text is
// passed on as a format with no arguments, so it must hold no conversions.
void rank0_only(int set, int number, const char *english) {
  if (report_rank() == 0) print_message(set, number, english);
}

}  // namespace

extern "C" {

// Does not return: it ends in abort(), which raises SIGABRT in this process, where the other fatal
// reports go through KOV_i_error_exit.
void KOV_i_error_internal(const char *file, int line) {
  std::string name;
  int rank;
  name_and_rank(name, rank);
  print_message(1, 1, "KOV internal error: %s (process %d), %s:%d\n", name.c_str(), rank, file,
                line);
  std::abort();
}

void KOV_i_warning_internal(const char *file, int line) {
  std::string name;
  int rank;
  name_and_rank(name, rank);
  print_message(1, 2, "KOV internal warning: %s (process %d), %s:%d\n", name.c_str(), rank, file,
                line);
}

// Names only the process; leaving out the routine name avoids building another std::string here
// when memory has just run out.
void KOV_i_error_malloc(void) {
  print_message(1, 3, "KOV internal error: malloc (process %d): out of memory\n", report_rank());
  KOV_i_error_exit();
}

void KOV_i_error_memalign(void) {
  print_message(1, 4, "KOV internal error: memalign (process %d): out of memory\n",
                report_rank());
  KOV_i_error_exit();
}

void KOV_i_error_realloc(void) {
  print_message(1, 5, "KOV internal error: realloc (process %d): out of memory\n", report_rank());
  KOV_i_error_exit();
}

// Joins the positions with commas, so 1, 3, 4 gives "1, 3, 4"; a count of 0 gives an empty string.
// Entries after the eighth are dropped, and snprintf cuts the text to size and terminates it.
void argnums_to_buffer(char *buffer, size_t size, int count, const int *positions) {
  if (!buffer || size == 0) return;
  std::string list;
  for (int i = 0; i < count && i < 8; ++i) {
    if (i) list += ", ";
    list += std::to_string(positions[i]);
  }
  std::snprintf(buffer, size, "%s", list.c_str());
}

// Reports without ending the job and hands the code back unchanged, so a caller can return the
// result directly. Code 0 or safety level 0 prints nothing.
int KOV_i_perror_args(int code, int count, const int *positions) {
  if (code == 0 || KOV_get_safety() == 0) return code;
  std::string name = current_procname();
  int rank = report_rank();
  if (count > 0 && positions) {
    // Eight ints of up to 11 characters, seven separators of 2 and the terminator need 103 bytes,
    // so the list fits uncut.
    char list[128];
    argnums_to_buffer(list, sizeof list, count, positions);
    print_message(2, 2, "KOV error: %s (process %d), error = %s for arguments %s\n", name.c_str(),
                  rank, KOV_i_errno_to_string(code), list);
  } else {
    print_message(2, 3, "KOV error: %s (process %d), error = %s\n", name.c_str(), rank,
                  KOV_i_errno_to_string(code));
  }
  return code;
}

// The null positions select the report without an argument list.
int KOV_i_perror(int code) { return code ? KOV_i_perror_args(code, 0, nullptr) : 0; }

// The message names the entry before the argument, the reverse of the parameter order here.
int KOV_i_perror_arg_entries(int code, int argument, int entry) {
  if (code == 0 || KOV_get_safety() == 0) return code;
  print_message(2, 4, "KOV error: %s (process %d), error = %s for entry %d in argument %d\n",
                current_procname().c_str(), report_rank(), KOV_i_errno_to_string(code), entry,
                argument);
  return code;
}

// Fatal whatever the safety level, unlike the KOV_i_perror family, which falls silent at level 0.
void KOV_i_error_invalid_desc(void) {
  print_message(8, 1, "KOV error: %s (process %d), descriptor is of unknown format\n",
                current_procname().c_str(), report_rank());
  KOV_i_error_exit();
}

void KOV_i_error_desc_not_dense(void) {
  print_message(8, 2, "KOV error: %s (process %d), descriptor does not describe a dense array\n",
                current_procname().c_str(), report_rank());
  KOV_i_error_exit();
}

void KOV_i_error_desc_not_sparse(void) {
  print_message(8, 3,
                "KOV error: %s (process %d), descriptor does not describe a sparse matrix\n",
                current_procname().c_str(), report_rank());
  KOV_i_error_exit();
}

void KOV_i_error_timer_envvar(void) {
  rank0_only(6, 1, "KOV warning: set environment variable KOV_TIMER on\n");
}

void KOV_i_error_nans_found(int argument) {
  print_message(6, 2, "KOV warning: %s (process %d), NaNs detected in argument %d\n",
                current_procname().c_str(), report_rank(), argument);
}

// Only announces the zeroing; it receives the argument's position, not its data.
void KOV_i_error_nans_found_zeroed(int argument) {
  print_message(6, 3, "KOV warning: %s (process %d), setting NaNs in argument %d to zero\n",
                current_procname().c_str(), report_rank(), argument);
}

void KOV_i_error_safety_level_env(void) {
  rank0_only(6, 4, "KOV warning: invalid KOV_SAFETY; continuing with KOV_SAFETY = 0.\n");
}

void KOV_i_error_thread_desc_locked(void) {
  print_message(6, 5, "KOV warning: data already locked by another thread\n");
}

void KOV_i_warning_libkalvix_xarch(void) {
  print_message(6, 8,
                "KOV warning: Using libkalvix not optimized for Norvik.\n For better performance, "
                "link using -xarch=v8plusa .\n");
}

void KOV_i_error_pberror(int info, int divisor, int row, int column, const char *routine) {
  if (info < 0) {
    int k = -info;
    // A negative info packs parameter and entry as parameter * divisor + entry. With divisor 100,
    // -1905 gives parameter 19, entry 5, while -8 is below the divisor and means parameter 8
    // alone. A divisor of 0 or less turns the splitting off, which also keeps the division from
    // seeing zero.
    if (divisor <= 0 || k < divisor)
      print_message(7, 2, "{%5d,%5d}: On entry to %s parameter number %2d had an illegal value\n",
                    row, column, routine, k);
    else
      print_message(7, 3,
                    "{%5d,%5d}: On entry to %s parameter number %2d had an illegal value\n entry "
                    "# %2d had an illegal value\n",
                    row, column, routine, k / divisor, k % divisor);
  } else {
    print_message(7, 4, "{%5d,%5d}: Positive error code %2d returned by %s\n", row, column, info,
                  routine);
  }
}

}  // extern "C"
