// Reading another process's storage in one copy (process_vm_readv): who a
// process is (so that a reader can tell a partner on its own node and
// kernel from one elsewhere), the switch that allows or refuses the path
// on this process, and the read of a list of remote byte ranges.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <vector>

namespace kov::movers::single_copy {

// What a sender tells each reader about itself. A reader uses the path
// only when node, kernel boot and pid namespace are its own and the probe
// word at probe_at reads back as probe.
struct Identity {
  uint64_t node = 0;    // hash of the processor name
  uint64_t boot = 0;    // hash of the kernel's boot id
  uint64_t pidns = 0;   // inode of the pid namespace
  int64_t pid = 0;
  uint64_t probe_at = 0;
  uint64_t probe = 0;
};

// This process's identity (computed once).
const Identity &self();

// Whether a process of that identity is one this process may read from
// (same node, kernel and pid namespace, another process, path allowed).
bool reachable(const Identity &peer);

// Allows or refuses the path on this process (tests refuse it to compare
// the two paths, on some processes or all); returns the previous setting.
// The path is allowed by default.
bool set_allowed(bool allowed);
bool allowed();

// Reads the remote ranges of process pid, in order, into to (their total
// length); false when the kernel refuses or reads short (nothing can be
// assumed of to then).
bool read(pid_t pid, const std::vector<iovec> &remote, unsigned char *to);

// Reads the remote ranges of process pid, in order, into the local
// ranges (the same total length, cut anywhere); false as read.
bool read(pid_t pid, const std::vector<iovec> &remote, const std::vector<iovec> &local);

// Checks that the peer's probe word reads back (the pid is the process
// that sent the identity, and the kernel allows the read).
bool probe(const Identity &peer);

}  // namespace kov::movers::single_copy
