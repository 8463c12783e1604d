# Dense array declaration and release, process grids, attributes and the
# ScaLAPACK descriptor bridge. ScaLAPACK's numroc_ and descinit_ are the
# references; the grid layer they call is the library's own.
set(arrays_dir ${CMAKE_CURRENT_LIST_DIR})
# A failed huge allocation must come back as a null pointer under the
# address sanitizer too.
kov_add_mpi_test(declare_test SOURCES ${arrays_dir}/declare_test.cpp NP 1 2 3 4
                 LIBS ${KOV_SCALAPACK_LIB}
                 ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:allocator_may_return_null=1")
kov_add_mpi_test(procgrid_test SOURCES ${arrays_dir}/procgrid_test.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/mpi_counters.cpp NP 1 2 3 4 7)
kov_add_mpi_test(attributes_test SOURCES ${arrays_dir}/attributes_test.cpp NP 1 2 4
                 LIBS ${KOV_SCALAPACK_LIB})
kov_add_mpi_test(scalapack_bridge_test SOURCES ${arrays_dir}/scalapack_bridge_test.cpp
                 NP 1 2 4 6 LIBS ${KOV_SCALAPACK_LIB})
