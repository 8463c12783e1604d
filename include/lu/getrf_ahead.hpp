// The right-looking blocked LU with a look-ahead of one panel: the process
// column that holds the next panel updates that panel's columns first,
// factors it and sends it on to the other process columns before it runs
// the rest of the current trailing update, so that the other columns find
// the next panel waiting when their own update ends instead of idling while
// it is factored and broadcast.
//
// Per panel P (buffer b of two, the next panel Q, its process column O):
//   on O:    interchanges of P on Q's columns and on those right of Q, in
//            one exchange; block-row solve and update of P on Q's columns;
//            Q factored; Q copied into buffer 1 - b and sent point to point
//            to every other process column of each process row; block-row
//            solve and update of P on the columns right of Q;
//   not on O: interchanges, block-row solve and update of P on the columns
//            right of Q; Q's pivots and Q received into buffer 1 - b.
// So every process makes one exchange of P's rows on the columns right of
// P: one meeting of the process rows of each column per panel there.
// The interchanges of the later panels on each panel's own columns wait
// until the last panel is factored: then each panel's columns receive all
// of them at once, composed into one permutation.
// Each element of the trailing matrix still receives the panels' updates
// one after another in panel order, each update with the multipliers and
// the block row of U the loop without look-ahead uses; only the column
// ranges the local products are cut into differ.
//
// Schedule. Every process takes the same decisions from the same global
// values. The steps on Q's columns involve only Q's process column (the
// interchanges and the update communicate within a process column, the
// solve not at all), so the other columns skip them. Along a process row
// the messages are, for every panel in order, its pivots (the panel
// routine's row broadcast) and then the panel itself (the grid layer's
// buffered point-to-point sends, which never wait for the receiver), the
// same sequence on every process of the row; a process receives a panel
// only after everything it needs from its own column is done, and a sender
// never waits, so no cycle of waits can form. Where an update of Q's
// columns alone would take another form of the multiply (near the end),
// every process runs the whole update before Q, in the same order.
#pragma once

#include <algorithm>
#include <vector>

#include "getrf_loop.hpp"

namespace kov::lu {

// The factored M x N panel at (IA, JA) into WORK (leading dimension LDW,
// the panel's local rows in local order, LDW 0 where the process row holds
// none) on every process of each process row that holds rows of it: its
// process column copies it and sends it to every other column (those
// sends are posted when the call returns), the others receive it. Readers
// take the rows of the diagonal block as a unit lower triangle.
template <class T>
void panel_copy_sent(int m, int n, T *a, int ia, int ja, int *desca, T *work, int *ldw) {
  GetrfGrid g(desca);
  int iia = 1, jja = 1, iarow = 0, iacol = 0;
  infog2l_(&ia, &ja, desca, &g.nprow, &g.npcol, &g.myrow, &g.mycol, &iia, &jja, &iarow, &iacol);
  int mb = desca[kGetrfMB];
  const int mp = numroc_(&m, &mb, &g.myrow, &iarow, &g.nprow);
  *ldw = 0;
  if (mp < 1 || n < 1) return;
  *ldw = mp;
  if (g.mycol == iacol) {
    const int lld = desca[8];
    la::lacpy("A", &mp, &n, a + (iia - 1) + long(jja - 1) * lld, &lld, work, &mp);
    for (int c = 0; c < g.npcol; ++c)
      if (c != g.mycol) la::gesd2d(g.ictxt, mp, n, work, mp, g.myrow, c);
  } else {
    la::gerv2d(g.ictxt, mp, n, work, mp, g.myrow, iacol);
  }
}

// The factorisation with look-ahead; Steps supplies the first panel buffer
// and the trailing update, as for getrf_loop. The second panel buffer is
// the loop's own, of the same size.
template <class T, class Steps>
void getrf_ahead(int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info,
                 Steps &steps) {
  if (!getrf_begin<T>(m, n, ia, ja, desca, ipiv, info)) return;
  GetrfGrid g(desca);
  const int M = *m, N = *n, IA = *ia, JA = *ja;
  const int MN = std::min(M, N);
  int MB = desca[kGetrfMB], NB = desca[kGetrfNB];
  const GetrfTopologies topologies;
  const PhaseClock step;
  using P = LuPhaseTimes;

  // The panels: the first cut at the end of JA's column block.
  struct Panel {
    int j, jb;
  };
  std::vector<Panel> panels;
  int jaa = JA;
  const int JN = std::min(iceil_(&jaa, &NB) * NB, JA + MN - 1);
  panels.push_back({JA, JN - JA + 1});
  for (int J = JN + 1; J <= JA + MN - 1; J += NB) panels.push_back({J, std::min(MN - J + JA, NB)});
  const int csrc = desca[7];
  auto owner = [&](int j) { return ((j - 1) / NB + csrc) % g.npcol; };
  auto row_of = [&](const Panel &p) { return IA + p.j - JA; };
  auto has_right = [&](const Panel &p) { return p.j + p.jb <= JA + N - 1; };

  // The two panel buffers, each with its leading dimension.
  int ma = desca[kGetrfM], rsrc = desca[6];
  const int lr = numroc_(&ma, &MB, &g.myrow, &rsrc, &g.nprow);
  std::vector<T> spare(size_t(std::max(1, lr)) * size_t(NB));
  T *buf[2] = {steps.panel_buffer(), spare.data()};
  int ldw[2] = {0, 0};

  // Each buffer's panel keeps a copy of its pivots, at the places IPIV
  // holds them: on a process row without rows of a panel its pivots sit
  // where the next panel's go, and the look-ahead factors the next panel
  // before the current one's last interchanges.
  std::vector<int> pivots[2];
  for (auto &v : pivots) v.assign(size_t(lr) + size_t(NB), 0);
  // All pivots in elimination order: row IA + t was exchanged with row
  // ORDER[t].
  std::vector<int> order(size_t(MN), 0);
  std::vector<math_t<T>> swap_space;
  auto factor = [&](int b, const Panel &p, int *code) {
    int rows = M - p.j + JA, cols = p.jb, i = row_of(p), j = p.j;
    step(&P::panel, [&] { pgetf2_panel(&rows, &cols, a, &i, &j, desca, ipiv, code); });
    int iia = 1, jja = 1, prow = 0, pcol = 0;
    infog2l_(&i, &j, desca, &g.nprow, &g.npcol, &g.myrow, &g.mycol, &iia, &jja, &prow, &pcol);
    const int mn = std::min(rows, cols);
    std::copy_n(ipiv + (iia - 1), mn, pivots[b].begin() + (iia - 1));
    std::copy_n(ipiv + (iia - 1), mn, order.begin() + (i - IA));
  };
  auto send = [&](int b, const Panel &p) {
    if (has_right(p))
      step(&P::copy,
           [&] { panel_copy_sent(M - p.j + JA, p.jb, a, row_of(p), p.j, desca, buf[b], &ldw[b]); });
  };
  // Panel p's interchanges on the column ranges given, all in one exchange.
  auto swaps = [&](int b, const Panel &p, const ColumnRange *ranges, int count) {
    const int i = row_of(p);
    step(&P::swap, [&] {
      exchange_rows(as_math(a), desca, i, i + p.jb - 1, pivots[b].data(), ranges, count,
                    swap_space);
    });
  };
  // Panel p's block-row solve and trailing update on columns [c0, c0 + w),
  // from buffer b, once its interchanges are there.
  auto solve_update = [&](int b, const Panel &p, int c0, int w) {
    if (w < 1) return;
    const int i = row_of(p);
    int offset = 0, ld = ldw[b], jb = p.jb, j = p.j, ii = i;
    step(&P::solve, [&] {
      T alpha = unit<T>();
      ptrsm_reuse("Left", "Lower", "No transpose", "Unit", &jb, &w, &alpha, a, &ii, &j, desca, a,
                  &ii, &c0, desca, buf[b], &ld, &offset, 4, 5, 12, 4);
    });
    if (p.j - JA + p.jb + 1 <= M)
      step(&P::update, [&] {
        steps.update(M - p.j - p.jb + JA, w, p.jb, a, i + p.jb, p.j, i, c0, i + p.jb, c0, desca,
                     buf[b], &ld, &offset);
      });
  };
  // Both on columns [c0, c0 + w).
  auto trail = [&](int b, const Panel &p, int c0, int w) {
    if (w < 1) return;
    const ColumnRange right{c0, w};
    swaps(b, p, &right, 1);
    solve_update(b, p, c0, w);
  };

  // The next panel factored and sent, its first zero pivot merged into INFO.
  auto next = [&](int b, const Panel &q) {
    int qinfo = 0;
    factor(b, q, &qinfo);
    if (*info == 0 && qinfo > 0) *info = qinfo + q.j - JA;
    send(b, q);
  };

  factor(0, panels[0], info);
  send(0, panels[0]);
  for (size_t k = 0; k < panels.size(); ++k) {
    const Panel &p = panels[k];
    const int b = int(k % 2);
    if (k + 1 == panels.size()) {
      trail(b, p, p.j + p.jb, JA + N - p.j - p.jb);
      break;
    }
    const Panel &q = panels[k + 1];
    // Both parts of the update keep the multiply's form in which the panel
    // stays put and only B travels, down the process columns (depth at
    // most the width and the height of each part): the steps of Q's column
    // alone then involve no other column, and the rest sends nothing along
    // the process rows, which would meet Q's messages in another order.
    // Where that fails, near the end, every column runs the whole update
    // first, as without look-ahead.
    const int rest = JA + N - q.j - q.jb, below = M - p.j - p.jb + JA;
    if (!(p.jb <= q.jb && p.jb <= below && (rest == 0 || p.jb <= rest))) {
      trail(b, p, q.j, JA + N - q.j);
      next(1 - b, q);
      continue;
    }
    const bool ahead = owner(q.j) == g.mycol;
    if (ahead) {
      // Q's process column exchanges P's rows on Q's columns and on the
      // rest at once: one exchange per panel, as on the other columns.
      const ColumnRange both[2] = {{q.j, q.jb}, {q.j + q.jb, rest}};
      swaps(b, p, both, 2);
      solve_update(b, p, q.j, q.jb);
      next(1 - b, q);
      solve_update(b, p, q.j + q.jb, rest);
    } else {
      trail(b, p, q.j + q.jb, rest);
      next(1 - b, q);
    }
  }

  // The interchanges of the later panels on each panel's own columns, put
  // off to the end and composed into one permutation per panel, from the
  // last panel back: HOLDS[r] is the row whose values end in row r once
  // the panels after the current one have exchanged their rows, SIG the
  // same for one panel's interchanges alone. Each column then moves once,
  // while it sits in cache, instead of once for every later panel.
  step(&P::swap, [&] {
    const int rows_a = desca[kGetrfM], last = IA + M - 1;
    std::vector<int> holds(size_t(rows_a) + 1), sig(size_t(rows_a) + 1);
    for (int r = 0; r <= rows_a; ++r) holds[size_t(r)] = sig[size_t(r)] = r;
    std::vector<RowMove> moves;
    for (size_t c = panels.size() - 1; c-- > 0;) {
      const Panel &q = panels[c + 1];
      const int r0 = row_of(q), count = std::min(q.jb, M - (r0 - IA));
      for (int t = 0; t < count; ++t)
        std::swap(sig[size_t(r0 + t)], sig[size_t(order[size_t(r0 - IA + t)])]);
      moves.clear();
      for (int r = r0; r <= last; ++r) {
        holds[size_t(r)] = sig[size_t(holds[size_t(r)])];
        if (holds[size_t(r)] != r) moves.push_back({r, holds[size_t(r)]});
      }
      for (int t = 0; t < count; ++t) {
        const int x = r0 + t, y = order[size_t(r0 - IA + t)];
        sig[size_t(x)] = x, sig[size_t(y)] = y;
      }
      const ColumnRange own{panels[c].j, panels[c].jb};
      move_rows(as_math(a), desca, moves, &own, 1, swap_space);
    }
  });

  step(&P::combine, [&] { getrf_agree_info(g.ictxt, g.mycol, MN, info); });
}

}  // namespace kov::lu
