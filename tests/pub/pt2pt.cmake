# Typed point-to-point, per-thread send buffers, the life cycle of a
# standard BLACS program, abort, and which library the BLACS names bind to.
kov_add_mpi_test(blacs_pt2pt_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/blacs_pt2pt_test.cpp NP 2 3 4 6)
kov_add_mpi_test(blacs_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/blacs_threads_test.cpp NP 2 4 INTERNAL)
kov_add_mpi_test(blacs_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/blacs_program.f90 NO_GTEST NP 1 2 3 4
                 LIBS MPI::MPI_Fortran)

# Abort and grid-layer errors end every process with a non-zero status. The
# last process reports; its grid coordinates follow from the grid shape the
# program chooses (2 x 2 for four processes, else one row).
add_executable(blacs_abort ${CMAKE_CURRENT_LIST_DIR}/blacs_abort.cpp)
target_link_libraries(blacs_abort PRIVATE kov MPI::MPI_CXX)
set(abort_tail "killed other procs, exiting with error")
foreach(np 1 3 4)
  math(EXPR last "${np} - 1")
  if(np EQUAL 4)
    set(coords "1,1")
  else()
    set(coords "0,${last}")
  endif()
  set(abort_cases
    "c3|^\\{${coords}\\}, pnum=${last}, Contxt=[0-9]+, ${abort_tail} #3\\.$"
    "c0|^\\{${coords}\\}, pnum=${last}, Contxt=[0-9]+, ${abort_tail} #0\\.$"
    "f7|^\\{${coords}\\}, pnum=${last}, Contxt=[0-9]+, ${abort_tail} #7\\.$"
    "exited|^\\{-1,-1\\}, pnum=${last}, Contxt=[0-9]+, ${abort_tail} #5\\.$"
    "grid0|^BLACS ERROR 'Illegal grid \\(0 x 1\\), #procs=${np}'$")
  kov_add_fatal_cases(blacs_abort "${np}" ${abort_cases})
endforeach()

# libkov explicitly ahead of ScaLAPACK, which defines the same BLACS names.
kov_add_mpi_test(blacs_binding_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/blacs_binding_test.cpp NP 1 2
                 LIBS kov ${KOV_SCALAPACK_LIB} ${CMAKE_DL_LIBS})
