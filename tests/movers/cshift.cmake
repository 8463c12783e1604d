# Circular shift tests.
kov_add_mpi_test(cshift_test SOURCES cshift_test.cpp mpi_traffic.cpp INTERNAL NP 1 2 3 4 5 6 7)
