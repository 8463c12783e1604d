# The axis permutation driver, the single-process permutation and the
# re-layout functions. Process counts 5 and 7 give grids that 1 to 4 do not.
kov_add_mpi_test(trans_local_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_local_test.cpp INTERNAL
                 NP 1 2)
kov_add_mpi_test(trans_driver_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trans_driver_test.cpp INTERNAL
                 NP 1 2 3 4 5 7)
kov_add_mpi_test(relayout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/relayout_test.cpp INTERNAL
                 NP 1 2 3 4 7)

add_executable(relayout_fatal ${CMAKE_CURRENT_LIST_DIR}/relayout_fatal.cpp)
target_link_libraries(relayout_fatal PRIVATE kov_static MPI::MPI_CXX)
kov_add_fatal_cases(relayout_fatal "1 3"
  "vector_of_rank_2|^KOV internal error: .* \\(process [0-9]+\\), diffblock_array:302$"
  "alias_of_same_rank|^KOV internal error: .* \\(process [0-9]+\\), vrenk_utils:1241$")
