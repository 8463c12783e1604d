// The setups of the sparse direct solve on the setup registry
// (kov::Setups): ids 1, 2, ... agreed by every process of the thread's
// world and never reused. A record says which back end made it and for
// which matrix (order and entry count; the back end keeps the pattern on
// process 0) and owns the back end's setup, which it releases when it
// goes. The list is touched only inside the solve's and the release's
// cross-process sections.
#pragma once

#include <memory>

#include "vrenk_setups.hpp"

namespace kov::spsolve {

struct SolveSetup {
  int kind = 0;
  // The back end's record (on every process for the supernodal package, on
  // process 0 alone for the platform solver); the solve that uses the
  // setup replaces it in place (phase 3), under the cross-process section.
  mutable void *backend = nullptr;
  SolveSetup(int k, void *b) : kind(k), backend(b) {}
  ~SolveSetup();
  SolveSetup(const SolveSetup &) = delete;
  SolveSetup &operator=(const SolveSetup &) = delete;
};

using SolveSetups = kov::Setups<SolveSetup>;

}  // namespace kov::spsolve
