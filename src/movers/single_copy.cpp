// Reading another process's storage in one copy: the identity a sender
// offers, the checks a reader makes before it reads, and the read itself in
// batches of at most IOV_MAX ranges.
#include "single_copy.h"

#include <mpi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <climits>
#include <fstream>
#include <random>
#include <string>

namespace kov::movers::single_copy {
namespace {

uint64_t hash_of(const std::string &s) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// The word a reader reads back to make sure it reads the right process.
volatile uint64_t probe_word = 0;

Identity make_self() {
  Identity id;
  char name[MPI_MAX_PROCESSOR_NAME] = {0};
  int len = 0;
  MPI_Get_processor_name(name, &len);
  id.node = hash_of(std::string(name, static_cast<size_t>(len > 0 ? len : 0)));
  std::ifstream boot("/proc/sys/kernel/random/boot_id");
  std::string text;
  if (boot >> text) id.boot = hash_of(text);
  struct stat st {};
  if (stat("/proc/self/ns/pid", &st) == 0) id.pidns = static_cast<uint64_t>(st.st_ino);
  id.pid = static_cast<int64_t>(getpid());
  std::random_device rd;
  probe_word = (static_cast<uint64_t>(rd()) << 32 | rd()) | 1;
  id.probe_at = reinterpret_cast<uintptr_t>(&probe_word);
  id.probe = probe_word;
  return id;
}

std::atomic<bool> &setting() {
  static std::atomic<bool> on{true};
  return on;
}

}  // namespace

const Identity &self() {
  static const Identity id = make_self();
  return id;
}

bool set_allowed(bool on) { return setting().exchange(on); }
bool allowed() { return setting().load(); }

bool reachable(const Identity &peer) {
  const Identity &me = self();
  return allowed() && peer.pid > 0 && peer.pid != me.pid && me.boot != 0 && me.pidns != 0 &&
         peer.node == me.node && peer.boot == me.boot && peer.pidns == me.pidns;
}

bool read(pid_t pid, const std::vector<iovec> &remote, unsigned char *to) {
  const size_t batch = IOV_MAX;
  for (size_t at = 0; at < remote.size(); at += batch) {
    const size_t n = std::min(batch, remote.size() - at);
    size_t want = 0;
    for (size_t k = 0; k < n; ++k) want += remote[at + k].iov_len;
    iovec local{to, want};
    const ssize_t got = process_vm_readv(pid, &local, 1, remote.data() + at, n, 0);
    if (got < 0 || static_cast<size_t>(got) != want) return false;
    to += want;
  }
  return true;
}

bool read(pid_t pid, const std::vector<iovec> &remote, const std::vector<iovec> &local) {
  // Batches of at most IOV_MAX ranges on either side and the same bytes:
  // a range that does not fit whole is cut and its rest starts the next.
  std::vector<iovec> r, l;
  size_t ri = 0, li = 0, r_done = 0, l_done = 0;  // next range, bytes of it already read
  const size_t batch = IOV_MAX;
  while (ri < remote.size() && li < local.size()) {
    r.clear();
    l.clear();
    size_t rb = 0, lb = 0;
    for (size_t k = ri; k < remote.size() && r.size() < batch; ++k) {
      const size_t skip = k == ri ? r_done : 0;
      r.push_back({static_cast<char *>(remote[k].iov_base) + skip, remote[k].iov_len - skip});
      rb += remote[k].iov_len - skip;
    }
    for (size_t k = li; k < local.size() && l.size() < batch; ++k) {
      const size_t skip = k == li ? l_done : 0;
      l.push_back({static_cast<char *>(local[k].iov_base) + skip, local[k].iov_len - skip});
      lb += local[k].iov_len - skip;
    }
    // Trim the longer side to the shorter side's bytes.
    const size_t want = std::min(rb, lb);
    auto trim = [want](std::vector<iovec> &v, size_t have) {
      while (have > want) {
        const size_t over = have - want;
        if (over >= v.back().iov_len) {
          have -= v.back().iov_len;
          v.pop_back();
        } else {
          v.back().iov_len -= over;
          have = want;
        }
      }
    };
    trim(r, rb);
    trim(l, lb);
    const ssize_t got = process_vm_readv(pid, l.data(), l.size(), r.data(), r.size(), 0);
    if (got < 0 || static_cast<size_t>(got) != want) return false;
    // Advance both sides by want bytes.
    auto advance = [want](const std::vector<iovec> &v, size_t &i, size_t &done) {
      size_t left = want;
      while (left > 0) {
        const size_t here = v[i].iov_len - done;
        if (left >= here) {
          left -= here;
          ++i;
          done = 0;
        } else {
          done += left;
          left = 0;
        }
      }
    };
    advance(remote, ri, r_done);
    advance(local, li, l_done);
  }
  return ri == remote.size() && li == local.size();
}

bool probe(const Identity &peer) {
  uint64_t word = 0;
  std::vector<iovec> remote{{reinterpret_cast<void *>(static_cast<uintptr_t>(peer.probe_at)), sizeof word}};
  return read(static_cast<pid_t>(peer.pid), remote, reinterpret_cast<unsigned char *>(&word)) &&
         word == peer.probe;
}

}  // namespace kov::movers::single_copy
