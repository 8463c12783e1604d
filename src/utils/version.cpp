// The version record.
#include <cstdio>

#include "kov_build_info.h"
#include "vrenk_global.h"

extern "C" {

// The caller supplies every text, and only header_path2 may be null, as the others go straight to
// %s. The result is 0 whatever the writes return.
KOV_API int KOV_i_print_version(FILE *stream, const char *title, const char *date,
                                const char *system, const char *compiler1,
                                const char *compiler2, const char *header_path,
                                const char *header_path2) {
  std::fprintf(stream, "%s\n", title);
  std::fprintf(stream, "  version information was generated on %s\n", date);
  std::fprintf(stream, "  Relevant tools and their versions:\n");
  std::fprintf(stream, "    %s\n", system);
  std::fprintf(stream, "    %s\n", compiler1);
  std::fprintf(stream, "    %s\n", compiler2);
  std::fprintf(stream, "  Header paths:\n");
  std::fprintf(stream, "    %s\n", header_path);
  // The second path is optional, and its line is left out when null.
  if (header_path2) std::fprintf(stream, "    %s\n", header_path2);
  return 0;
}

// A null stream means stdout. The null last argument leaves a single header path in the record.
int VRENK_version(FILE *stream) {
  return KOV_i_print_version(stream ? stream : stdout, KOV_BUILD_TITLE, KOV_BUILD_DATE,
                             KOV_BUILD_SYSTEM, KOV_BUILD_CXX, KOV_BUILD_FORTRAN,
                             KOV_BUILD_MPI_HEADERS, nullptr);
}

}  // extern "C"
