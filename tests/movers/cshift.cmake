# Circular shift tests.
