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
