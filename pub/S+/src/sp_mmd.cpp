// Multiple minimum degree ordering on the quotient graph.
//
// The graph of the matrix is eliminated node by node, always taking a node
// of least external degree. An eliminated node becomes an element: a clique
// over its reach set kept as one boundary list instead of its edges. The
// quotient graph holds, per variable, its variable neighbours and its
// adjacent elements; the reach of a variable is its variable neighbours and
// the boundaries of its elements. Eliminating v absorbs v's elements into
// the new element v.
//
// Refinements, each saving work without changing what an elimination means:
// - multiple elimination: a pass eliminates an independent set of nodes
//   whose degree is at most the pass's minimum + delta, and the degrees of
//   their reach sets are recomputed once at the end of the pass;
// - mass elimination: a node of the reach set whose only neighbour is the
//   new element is eliminated together with it;
// - indistinguishable nodes (same elements, same variable neighbours apart
//   from each other) merge into one supernode weighted by its size;
// - external degrees: a supernode's degree counts the weights of the
//   supernodes it reaches, not its own members.
// Variable edges that an element already covers are dropped as they are
// met. Merged and eliminated nodes leave stale entries in other lists,
// which are resolved to their representatives or dropped when walked.
//
// Array roles (one-based nodes, node v at index v - 1): head[d] starts the
// list of live supernodes of degree d, llist links it forward and perm
// backward while the ordering runs; invp holds the degrees; qsize the
// supernode weights; marker the visit tags, reset when they reach maxint.
// The final numbering overwrites invp and perm.
#include <algorithm>
#include <vector>

#include "vrenk_splus.h"

namespace {

enum State : char { kLive, kElement, kAbsorbed, kMerged, kMassEliminated };

}  // namespace

struct SP_MmdGraph {
  int n;
  int *head, *next, *prev, *degree, *qsize, *marker;
  int tag;
  int maxint;
  std::vector<std::vector<int>> vars, elems, bound;
  std::vector<char> state, flagged;
  std::vector<int> parent;     // representative of a merged or mass-eliminated node
  std::vector<int> order;      // representatives in elimination order
  std::vector<int> touched;    // reach nodes of the current pass
  long long nofsub;

  int &at(int *a, int v) const { return a[v - 1]; }

  void bucket_insert(int v, int d) {
    at(degree, v) = d;
    at(prev, v) = 0;
    at(next, v) = head[d];
    if (head[d]) at(prev, head[d]) = v;
    head[d] = v;
  }
  void bucket_remove(int v) {
    const int p = at(prev, v), nx = at(next, v);
    if (p)
      at(next, p) = nx;
    else
      head[at(degree, v)] = nx;
    if (nx) at(prev, nx) = p;
  }
  int new_tag() {
    if (tag >= maxint - 1) {
      for (int v = 1; v <= n; ++v) at(marker, v) = 0;
      tag = 0;
    }
    return ++tag;
  }
  // The live representative of v, or 0 when v is no longer a variable.
  int resolve(int v) const {
    while (state[v] == kMerged) v = parent[v];
    return state[v] == kLive ? v : 0;
  }
};

// Eliminates *mdnode: forms its element over its reach set, absorbs its
// elements, takes its reach set out of the degree lists for the rest of the
// pass and eliminates with it every reach node left with no other
// neighbour.
void mmdelm0_(int *mdnode, SP_MmdGraph *g) {
  const int v = *mdnode;
  g->state[v] = kElement;
  g->order.push_back(v);
  const int tag = g->new_tag();
  g->at(g->marker, v) = tag;
  std::vector<int> reach;
  auto visit = [&](int w) {
    w = g->resolve(w);
    if (w && g->at(g->marker, w) != tag) {
      g->at(g->marker, w) = tag;
      reach.push_back(w);
    }
  };
  for (int w : g->vars[v]) visit(w);
  for (int e : g->elems[v]) {
    if (g->state[e] != kElement) continue;
    for (int w : g->bound[e]) visit(w);
    g->state[e] = kAbsorbed;
    std::vector<int>().swap(g->bound[e]);
  }
  std::vector<int>().swap(g->vars[v]);
  std::vector<int>().swap(g->elems[v]);

  std::vector<int> boundary;
  long long weight = 0;
  for (int u : reach) {
    if (!g->flagged[u]) {
      g->bucket_remove(u);
      g->flagged[u] = 1;
      g->touched.push_back(u);
    }
    std::vector<int> &el = g->elems[u];
    el.erase(std::remove_if(el.begin(), el.end(), [&](int e) { return g->state[e] != kElement; }), el.end());
    el.push_back(v);
    // Neighbours inside the reach set are now joined through element v.
    std::vector<int> &vs = g->vars[u];
    size_t kept = 0;
    for (int w : vs) {
      const int r = g->resolve(w);
      if (r && r != u && g->at(g->marker, r) != tag) vs[kept++] = r;
    }
    vs.resize(kept);
    if (vs.empty() && el.size() == 1) {
      g->state[u] = kMassEliminated;
      g->parent[u] = v;
      g->at(g->qsize, v) += g->at(g->qsize, u);
      std::vector<int>().swap(vs);
      std::vector<int>().swap(el);
    } else {
      boundary.push_back(u);
      weight += g->at(g->qsize, u);
    }
  }
  g->bound[v] = std::move(boundary);
  g->nofsub += g->at(g->qsize, v) + weight;
}

// After a pass: tidies the lists of the reach nodes, merges the
// indistinguishable ones, recomputes their external degrees and puts them
// back into the degree lists. *mindeg receives the least new degree when it
// is below its value.
void mmdupd0_(int *mindeg, SP_MmdGraph *g) {
  std::vector<int> live;
  for (int u : g->touched)
    if (g->state[u] == kLive) live.push_back(u);
  g->touched.clear();

  // Drop variable edges covered by an element, make the lists canonical.
  for (int u : live) {
    const int tag = g->new_tag();
    g->at(g->marker, u) = tag;
    std::vector<int> &el = g->elems[u];
    el.erase(std::remove_if(el.begin(), el.end(), [&](int e) { return g->state[e] != kElement; }), el.end());
    for (int e : el) {
      std::vector<int> &b = g->bound[e];
      size_t kept = 0;
      for (int w : b) {
        if (g->state[w] != kLive) continue;  // merged members' representative is there too
        b[kept++] = w;
        g->at(g->marker, w) = tag;
      }
      b.resize(kept);
    }
    std::vector<int> &vs = g->vars[u];
    size_t kept = 0;
    for (int w : vs) {
      const int r = g->resolve(w);
      if (r && g->at(g->marker, r) != tag) {
        g->at(g->marker, r) = tag;
        vs[kept++] = r;
      }
    }
    vs.resize(kept);
    std::sort(el.begin(), el.end());
    std::sort(vs.begin(), vs.end());
  }

  // Indistinguishable nodes: equal element lists and equal variable lists
  // once each other is left out. Candidates are grouped by a checksum.
  std::vector<std::pair<unsigned long long, int>> keyed;
  keyed.reserve(live.size());
  for (int u : live) {
    unsigned long long key = g->elems[u].size() * 1000003ull;
    for (int e : g->elems[u]) key += static_cast<unsigned long long>(e) * 2654435761ull;
    keyed.emplace_back(key, u);
  }
  std::sort(keyed.begin(), keyed.end());
  auto same_vars = [&](int u, int w) {
    const std::vector<int> &a = g->vars[u], &b = g->vars[w];
    size_t i = 0, j = 0;
    for (;;) {
      while (i < a.size() && a[i] == w) ++i;
      while (j < b.size() && b[j] == u) ++j;
      if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
      if (a[i] != b[j]) return false;
      ++i;
      ++j;
    }
  };
  for (size_t s = 0; s < keyed.size();) {
    size_t t = s;
    while (t < keyed.size() && keyed[t].first == keyed[s].first) ++t;
    for (size_t a = s; a < t; ++a) {
      const int u = keyed[a].second;
      if (g->state[u] != kLive) continue;
      for (size_t b = a + 1; b < t; ++b) {
        const int w = keyed[b].second;
        if (g->state[w] != kLive || g->elems[u] != g->elems[w] || !same_vars(u, w)) continue;
        g->state[w] = kMerged;
        g->parent[w] = u;
        g->at(g->qsize, u) += g->at(g->qsize, w);
        std::vector<int>().swap(g->vars[w]);
        std::vector<int>().swap(g->elems[w]);
      }
    }
    s = t;
  }

  // External degrees.
  for (int u : live) {
    if (g->state[u] != kLive) continue;
    const int tag = g->new_tag();
    g->at(g->marker, u) = tag;
    long long d = 0;
    for (int e : g->elems[u])
      for (int w : g->bound[e]) {
        const int r = g->resolve(w);
        if (r && g->at(g->marker, r) != tag) {
          g->at(g->marker, r) = tag;
          d += g->at(g->qsize, r);
        }
      }
    for (int w : g->vars[u]) {
      const int r = g->resolve(w);
      if (r && g->at(g->marker, r) != tag) {
        g->at(g->marker, r) = tag;
        d += g->at(g->qsize, r);
      }
    }
    const int deg = static_cast<int>(std::min<long long>(d, g->n - 1));
    g->flagged[u] = 0;
    g->bucket_insert(u, deg);
    if (deg < *mindeg) *mindeg = deg;
  }
}

// Numbers the representatives in elimination order, each followed by the
// nodes merged into it: invp[old] = new, perm[new] = old, one-based.
void mmdnum0_(int *neqns, int *invp, int *perm, SP_MmdGraph *g) {
  const int n = *neqns;
  std::vector<int> first_member(static_cast<size_t>(n) + 1, 0), next_member(static_cast<size_t>(n) + 1, 0);
  for (int v = n; v >= 1; --v)
    if (g->state[v] == kMerged || g->state[v] == kMassEliminated) {
      next_member[v] = first_member[g->parent[v]];
      first_member[g->parent[v]] = v;
    }
  int number = 0;
  std::vector<int> stack;
  for (int root : g->order) {
    stack.push_back(root);
    while (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      invp[v - 1] = ++number;
      perm[number - 1] = v;
      for (int m = first_member[v]; m; m = next_member[m]) stack.push_back(m);
    }
  }
}

void genmmd0_(int *neqns, int *xadj, int *adjncy, int *invp, int *perm, int *delta, int *head, int *qsize,
              int *llist, int *marker, int *maxint, int *nofsub) {
  const int n = *neqns;
  *nofsub = 0;
  if (n <= 0) return;
  SP_MmdGraph g;
  g.n = n;
  g.head = head;
  g.next = llist;
  g.prev = perm;
  g.degree = invp;
  g.qsize = qsize;
  g.marker = marker;
  g.tag = 0;
  g.maxint = *maxint;
  g.nofsub = 0;
  g.vars.resize(static_cast<size_t>(n) + 1);
  g.elems.resize(static_cast<size_t>(n) + 1);
  g.bound.resize(static_cast<size_t>(n) + 1);
  g.state.assign(static_cast<size_t>(n) + 1, kLive);
  g.flagged.assign(static_cast<size_t>(n) + 1, 0);
  g.parent.assign(static_cast<size_t>(n) + 1, 0);
  g.order.reserve(static_cast<size_t>(n));

  for (int d = 0; d <= n; ++d) head[d] = 0;
  for (int v = 1; v <= n; ++v) {
    g.at(qsize, v) = 1;
    g.at(marker, v) = 0;
    for (int k = xadj[v - 1]; k < xadj[v]; ++k) {
      const int w = adjncy[k - 1];
      if (w != v && w >= 1 && w <= n) g.vars[v].push_back(w);
    }
  }
  for (int v = n; v >= 1; --v) g.bucket_insert(v, std::min(static_cast<int>(g.vars[v].size()), n - 1));

  int eliminated = 0, mindeg = 0;
  while (eliminated < n) {
    while (!head[mindeg]) ++mindeg;
    const int limit = mindeg + std::max(*delta, 0);
    int deg = mindeg;
    while (eliminated < n) {
      while (deg <= limit && deg < n && !head[deg]) ++deg;
      if (deg > limit || deg >= n) break;
      int v = head[deg];
      g.bucket_remove(v);
      mmdelm0_(&v, &g);
      eliminated += g.at(qsize, v);
    }
    if (eliminated >= n) break;
    mindeg = deg < n ? deg : n - 1;
    mmdupd0_(&mindeg, &g);
  }
  mmdnum0_(neqns, invp, perm, &g);
  *nofsub = static_cast<int>(std::min<long long>(g.nofsub, 2147483647LL));
}
