// The receipt counter of the triangular-solve tests (receipt_counters.cpp):
// receives and collectives are counted while counting is set.
#pragma once

namespace trsmtest {
extern bool counting;
extern long receipts;
}  // namespace trsmtest
