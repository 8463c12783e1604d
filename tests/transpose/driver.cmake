# The axis permutation driver, the single-process permutation and the
# re-layout functions. Process counts 5 and 7 give grids that 1 to 4 do not.
kov_add_mpi_test(trans_local_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_local_test.cpp INTERNAL
                 NP 1 2)
kov_add_mpi_test(trans_driver_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_driver_test.cpp INTERNAL
                 NP 1 2 3 4 5 7)
kov_add_mpi_test(relayout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/relayout_test.cpp INTERNAL
                 NP 1 2 3 4 7)
