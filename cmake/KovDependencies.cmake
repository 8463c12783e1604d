# Debian's MPI, ScaLAPACK, OpenBLAS/LAPACK, PARPACK and FFTW.
find_package(MPI REQUIRED COMPONENTS C CXX Fortran)
find_package(Threads REQUIRED)

find_library(KOV_SCALAPACK_LIB NAMES scalapack-openmpi scalapack REQUIRED)
find_library(KOV_BLAS_LIB NAMES openblas blas REQUIRED)
find_library(KOV_LAPACK_LIB NAMES lapack REQUIRED)

# FFTW: the library's transforms run on its double and float libraries; the
# tests and benchmarks also use its MPI libraries for their references.
find_library(KOV_FFTW_LIB NAMES fftw3 REQUIRED)
find_library(KOV_FFTWF_LIB NAMES fftw3f REQUIRED)
find_library(KOV_FFTW_MPI_LIB NAMES fftw3_mpi REQUIRED)
find_library(KOV_FFTWF_MPI_LIB NAMES fftw3f_mpi REQUIRED)
find_path(KOV_FFTW_INCLUDE_DIR fftw3.h REQUIRED)
set(KOV_FFTW_LIBS ${KOV_FFTW_LIB} ${KOV_FFTWF_LIB})
set(KOV_FFTW_MPI_LIBS ${KOV_FFTW_MPI_LIB} ${KOV_FFTWF_MPI_LIB} ${KOV_FFTW_LIBS})

# Where the MPI headers come from, for the version record.
list(GET MPI_CXX_INCLUDE_DIRS 0 KOV_MPI_HEADER_PATH)
string(TIMESTAMP KOV_BUILD_DATE "%Y-%m-%d %H:%M UTC" UTC)

# mpiexec as the tests and examples run it: root needs explicit permission,
# and a small machine may have fewer cores than processes.
set(KOV_MPIEXEC "${MPIEXEC_EXECUTABLE}")
set(KOV_MPIEXEC_FLAGS --oversubscribe)
set(KOV_MPI_ENV "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1;OMPI_MCA_btl_vader_single_copy_mechanism=none")

# PARPACK: the reverse-communication routines of the iterative eigen
# drivers, called through the ISO-C wrappers the library exports. Their C
# header (Debian's libarpack2-dev) is used when present; otherwise the
# drivers declare the wrappers themselves, to the same prototypes.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(KOV_PARPACK_PC QUIET parpack)
endif()
find_library(KOV_PARPACK_LIB NAMES parpack HINTS ${KOV_PARPACK_PC_LIBRARY_DIRS} REQUIRED)
find_path(KOV_ARPACK_INCLUDE_DIR parpack.h PATH_SUFFIXES arpack HINTS ${KOV_PARPACK_PC_INCLUDE_DIRS})
if(KOV_ARPACK_INCLUDE_DIR)
  include(CheckIncludeFile)
  set(CMAKE_REQUIRED_INCLUDES ${KOV_ARPACK_INCLUDE_DIR} ${MPI_C_INCLUDE_DIRS})
  check_include_file(parpack.h KOV_HAVE_PARPACK_H)
  check_include_file(debug_c.h KOV_HAVE_DEBUG_C_H)
  unset(CMAKE_REQUIRED_INCLUDES)
endif()
