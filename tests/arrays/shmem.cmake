# Node-shared array storage and descriptions of arrays and grids.
kov_add_mpi_test(shmem_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shmem_test.cpp INTERNAL)

# Segments of a job that never frees its array: none is left after the job
# ends through KOV_exit or is killed.
add_executable(shmem_job ${CMAKE_CURRENT_LIST_DIR}/shmem_job.cpp)
target_link_libraries(shmem_job PRIVATE kov MPI::MPI_CXX)
foreach(mode exit kill)
  foreach(np 1 3)
    kov_add_script_test(shmem_job.${mode}.np${np} ${CMAKE_CURRENT_LIST_DIR}/shmem_job.sh
                        ${np} ${mode} $<TARGET_FILE:shmem_job>)
  endforeach()
endforeach()

# Descriptions, against the expected-output files; a catalogue in its binary
# form for the case that reads one through NLSPATH.
find_program(KOV_GENCAT gencat REQUIRED)
set(describe_catalog ${CMAKE_CURRENT_BINARY_DIR}/describe_catalog)
add_custom_command(OUTPUT ${describe_catalog}/kov.cat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${describe_catalog}
  COMMAND ${KOV_GENCAT} ${describe_catalog}/kov.cat ${CMAKE_CURRENT_LIST_DIR}/describe_de.msg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/describe_de.msg)
add_custom_target(kov_describe_catalog DEPENDS ${describe_catalog}/kov.cat)
kov_add_mpi_test(describe_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/describe_test.cpp INTERNAL)
add_dependencies(describe_test kov_describe_catalog)
target_compile_definitions(describe_test PRIVATE
  KOV_EXPECTED_DIR="${CMAKE_CURRENT_LIST_DIR}/expected" KOV_DESCRIBE_CATALOG_DIR="${describe_catalog}")
