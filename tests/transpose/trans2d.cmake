# The two-axis transpose: the blocked kernels and their dispatchers as
# np independent group members in one process, and the three ways of the
# two-axis transpose on real process groups.
kov_add_mpi_test(trans_kernels_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_kernels_test.cpp
                 NP 1 INTERNAL)
kov_add_mpi_test(trans_2d_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_2d_test.cpp
                 NP 1 2 3 4 7 INTERNAL LIBS ${KOV_SCALAPACK_LIB} ${KOV_BLAS_LIB})
target_include_directories(trans_2d_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/movers)
