// The parallel LU's row interchanges of one panel, all at once.
//
// exchange_rows applies the interchanges of rows K1 .. K2 (row i with the
// global row IPIV(IIA + i - K1), in increasing i, IIA the local index of
// row K1 as for the panel routine) to the global column ranges it is
// given, with the result of applying them one by one, row by row, as
// p?laswp_ ("Forward", "Rows") does for each range, bit for bit: the rows
// only move. Instead of one message per interchanged row, each process
// composes the panel's interchanges into one permutation of the rows they
// touch (every process holds the panel's pivots), and each pair of process
// rows of a process column exchanges one message: the rows one holds that
// the other needs, over all the ranges' local columns.
//
// Schedule. Every process computes the same permutation from the same
// pivots, so a process row sends to a peer exactly the rows the peer
// expects, in the same order (by destination row), and two process rows
// with nothing to move exchange nothing. Within a process column every
// process first reads all its rows that move (and sends those bound
// elsewhere, through the grid layer's buffered sends, which never wait for
// the receiver), then receives, then writes: no send waits for a receive,
// and no row is overwritten before it has been read. A process column
// without local columns in the ranges takes no part.
#pragma once

#include <vector>

namespace kov::lu {

// Global columns J .. J + N - 1, 1-based.
struct ColumnRange {
  int j = 1, n = 0;
};

// SCRATCH holds the packed rows; it grows to the largest panel's need and
// is kept by the caller across the panels of one factorisation, so that
// the panels do not allocate.
template <class T>
void exchange_rows(T *a, const int *desca, int k1, int k2, const int *ipiv,
                   const ColumnRange *ranges, int nranges, std::vector<T> &scratch);

// One row's move: the values of global row SRC go to global row DEST
// (both 1-based).
struct RowMove {
  int dest, src;
};

// The moves given, in increasing DEST, each destination at most once and
// every source read before any row is written (a permutation of the rows
// they touch), on the given column ranges, with the schedule of
// exchange_rows: one message per pair of process rows of a process column.
// Every process passes the same moves.
template <class T>
void move_rows(T *a, const int *desca, const std::vector<RowMove> &moves,
               const ColumnRange *ranges, int nranges, std::vector<T> &scratch);

}  // namespace kov::lu
