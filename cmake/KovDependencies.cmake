# Debian's MPI, ScaLAPACK, OpenBLAS/LAPACK, PARPACK and FFTW.
find_package(MPI REQUIRED COMPONENTS C CXX Fortran)
find_package(Threads REQUIRED)

find_library(KOV_SCALAPACK_LIB NAMES scalapack-openmpi scalapack REQUIRED)
find_library(KOV_BLAS_LIB NAMES openblas blas REQUIRED)
find_library(KOV_LAPACK_LIB NAMES lapack REQUIRED)

# Where the MPI headers come from, for the version record.
list(GET MPI_CXX_INCLUDE_DIRS 0 KOV_MPI_HEADER_PATH)
string(TIMESTAMP KOV_BUILD_DATE "%Y-%m-%d %H:%M UTC" UTC)

# mpiexec as the tests and examples run it: root needs explicit permission,
# and a small machine may have fewer cores than processes.
set(KOV_MPIEXEC "${MPIEXEC_EXECUTABLE}")
set(KOV_MPIEXEC_FLAGS --oversubscribe)
set(KOV_MPI_ENV "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1;OMPI_MCA_btl_vader_single_copy_mechanism=none")
