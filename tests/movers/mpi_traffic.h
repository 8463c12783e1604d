// What the library says over MPI while a test watches: every communicating
// call counted, and point-to-point messages by peer (world ranks), through
// the profiling interface. Link mpi_traffic.cpp into the test program.
#pragma once

#include <map>

namespace movers {
struct Traffic {
  bool watching = false;
  long calls = 0;                // every communicating or communicator-making call
  std::map<int, long> sent_to;   // messages by destination world rank
  std::map<int, long> recv_from; // messages by source world rank
  void start() { *this = Traffic{}; watching = true; }
  void stop() { watching = false; }
};
extern Traffic traffic;
}  // namespace movers
