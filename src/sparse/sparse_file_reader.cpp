// Reading a sparse matrix from a text file into a new distributed matrix.
//
// The I/O process alone opens and reads the file and decides every status;
// each status is broadcast before any process acts on it, so that all
// processes return the same code and either all or none build the matrix.
// The file: comment lines (any line that does not begin with three
// integers; for the twins a first line that is a MatrixMarket banner is
// examined), the count line, then the body as white-space separated
// numbers. Lines are judged whole, however long: only their first
// kLineHead characters are looked at, the rest is skipped. Every number is
// read through the checked text conversion the array files use, so a token
// that is not a number answers 505 and an early end of the file 110.
//
// Coordinate entries travel in packets to the processes that will hold
// them, interleaved with the reading: the I/O process keeps one packet per
// process of at most kPacketBytes, sends it when full (header on tag 1001,
// then the records on 1002), and at the last entry sends every other
// process its final packet with the header's last flag set; a header of 0
// bytes without the flag tells the receivers that reading failed. The
// receivers only wait for the I/O process, which never waits for them
// between its sends, so the exchange cannot deadlock. The compressed forms
// travel whole, since their builds start from whole records; their
// structure is checked on every process before the build.
#include <mpi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sparse_file_common.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_io_strings.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_files.h"
#include "vrenk_text_formats.h"

namespace {

using namespace kov::sparse;
using namespace kov::sparse::files;

constexpr int kLineHead = 1023;       // characters of a line that are judged
constexpr int kPacketBytes = 61440;  // records per packet, in bytes
constexpr int kTagHeader = 1001, kTagPacket = 1002;
constexpr int kTagArray = 1994;  // the compressed forms' arrays: 1994, 1995, ...

// Argument positions of the reader.
enum Position { kStype = 2, kM = 3, kN = 4, kNnz = 5, kType = 6, kFile = 7, kFormat = 8 };

// One line of the stream: its first kLineHead characters into head, the
// rest read and dropped. false when the stream had no more characters.
bool read_line(std::FILE *f, char (&head)[kLineHead + 1]) {
  int c = getc_unlocked(f);
  if (c == EOF) return false;
  int n = 0;
  for (; c != EOF && c != '\n'; c = getc_unlocked(f))
    if (n < kLineHead) head[n++] = static_cast<char>(c);
  head[n] = '\0';
  return true;
}

// Whether the text begins, after white space, with three integers as
// "%d %d %d" reads them.
bool three_integers(const char *s) {
  for (int k = 0; k < 3; ++k) {
    char *end = nullptr;
    std::strtol(s, &end, 10);
    if (end == s) return false;
    s = end;
  }
  return true;
}

// The MatrixMarket banner check of the twins: *accepted is false only for
// a banner of another kind than a real or complex general coordinate
// matrix. A first line that is no banner is read again as an ordinary
// line. 0, or 110 for a file without a first line.
int check_matmarket_header(std::FILE *f, bool *accepted) {
  *accepted = true;
  char head[kLineHead + 1];
  if (!read_line(f, head)) return KOV_ERR_EOF;
  char words[5][kLineHead + 1];
  const int got = std::sscanf(head, "%1023s %1023s %1023s %1023s %1023s", words[0], words[1],
                              words[2], words[3], words[4]);
  if (got < 5 || std::strncmp(words[0], "%%MatrixMarket", 14) != 0) {
    std::rewind(f);
    return 0;
  }
  for (int w = 1; w < 5; ++w)
    for (char *p = words[w]; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  *accepted = std::strcmp(words[1], "matrix") == 0 && std::strcmp(words[2], "coordinate") == 0 &&
              (std::strcmp(words[3], "real") == 0 || std::strcmp(words[3], "complex") == 0) &&
              std::strcmp(words[4], "general") == 0;
  return 0;
}

// Skips comment lines and leaves the stream at the start of the count
// line; 0, or 110 when the file ends first (or cannot be repositioned).
int skip_header_comments(std::FILE *f) {
  char head[kLineHead + 1];
  for (;;) {
    std::fpos_t at;
    if (std::fgetpos(f, &at) != 0) return KOV_ERR_EOF;
    if (!read_line(f, head)) return KOV_ERR_EOF;
    if (three_integers(head)) return std::fsetpos(f, &at) == 0 ? 0 : KOV_ERR_EOF;
  }
}

// The I/O process's reading state: the stream, the checked conversions on
// it and the index base.
struct Source {
  std::FILE *f = nullptr;
  kov::io::TextReader in{nullptr};
  int shift = 0;  // subtracted from every index: 1 for 1-based files

  ~Source() {
    if (f) std::fclose(f);
  }
  int integer(int32_t *v) {
    unsigned char b[4];
    if (int rc = in.read(KOV_TYPE_INT4, b)) return rc;
    std::memcpy(v, b, 4);
    return 0;
  }
  int index(int32_t *v) {
    if (int rc = integer(v)) return rc;
    *v -= shift;
    return 0;
  }
  int indices(int32_t *v, int64_t count) {
    for (int64_t k = 0; k < count; ++k)
      if (int rc = index(v + k)) return rc;
    return 0;
  }
  // One value of the type: one number, or the real and imaginary parts.
  int value(int type, unsigned char *e) {
    if (!complex_type(type)) return in.read(type, e);
    const int part = type == KOV_TYPE_CMPX8 ? KOV_TYPE_REAL4 : KOV_TYPE_REAL8;
    const int half = element_size(type) / 2;
    if (int rc = in.read(part, e)) return rc;
    return in.read(part, e + half);
  }
  int values(int type, unsigned char *v, int64_t count) {
    const int size = element_size(type);
    for (int64_t k = 0; k < count; ++k)
      if (int rc = value(type, v + k * size)) return rc;
    return 0;
  }
};

// ---- coordinate entries ---------------------------------------------------

// A dense 1-D array of the default layout, freed with its scope.
struct Line {
  KOV_array_t h = nullptr;
  Line(int extent, int type) {
    int local = 0;
    VRENK_declare(&h, 1, &extent, type, &local);
  }
  ~Line() {
    if (h) VRENK_free(&h);
  }
  VRENK_descriptor_p d() const { return static_cast<VRENK_descriptor_p>(h); }
  unsigned char *data() const { return static_cast<unsigned char *>(d()->local_data_address); }
};

// Each process's slots: the next free one of its local parts.
struct Slots {
  int32_t *rows, *cols;
  unsigned char *values;
  int size, next = 0;
  void unpack(const unsigned char *p, int nbytes) {
    const int rec = size + 8;
    for (int at = 0; at + rec <= nbytes; at += rec, ++next) {
      std::memcpy(rows + next, p + at, 4);
      std::memcpy(cols + next, p + at + 4, 4);
      std::memcpy(values + static_cast<int64_t>(next) * size, p + at + 8, size);
    }
  }
};

void send_packet(std::vector<unsigned char> &packet, int to, int last, MPI_Comm comm) {
  int32_t header[2] = {static_cast<int32_t>(packet.size()), last};
  MPI_Send(header, 8, MPI_BYTE, to, kTagHeader, comm);
  MPI_Send(packet.data(), static_cast<int>(packet.size()), MPI_BYTE, to, kTagPacket, comm);
  packet.clear();
}

// One entry into its record: 0, 110, 505 or 274 for an index outside the
// matrix.
int read_entry(Source &src, int type, int m, int n, unsigned char *record) {
  int32_t i = 0, j = 0;
  if (int rc = src.index(&i)) return rc;
  if (int rc = src.index(&j)) return rc;
  if (int rc = src.value(type, record + 8)) return rc;
  if (i < 0 || i >= m || j < 0 || j >= n) return KOV_ERR_SPARSE_DATA;
  std::memcpy(record, &i, 4);
  std::memcpy(record + 4, &j, 4);
  return 0;
}

// Reads the COO body on the I/O process and deals the entries out into
// the local parts of values, rows and cols; the status, alike everywhere.
int spread_coo(Source *src, const Io &io, int type, int m, int n, int nnz, const Line &values,
               const Line &rows, const Line &cols) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(values.d());
  int P = 1, r = 0;
  MPI_Comm_size(comm, &P);
  MPI_Comm_rank(comm, &r);
  const int root = root_in(comm, io);
  const int size = element_size(type), rec = size + 8;
  const int b = values.d()->block_sizes[0];
  Slots mine{reinterpret_cast<int32_t *>(rows.data()), reinterpret_cast<int32_t *>(cols.data()),
             values.data(), size};
  int status = 0;
  if (r == root) {
    std::vector<std::vector<unsigned char>> packets(P);
    std::vector<unsigned char> record(rec);
    for (int k = 0; k < nnz && status == 0; ++k) {
      status = read_entry(*src, type, m, n, record.data());
      if (status) {
        // The header alone: no packet follows it.
        int32_t failed[2] = {0, 0};
        for (int q = 0; q < P; ++q)
          if (q != root) MPI_Send(failed, 8, MPI_BYTE, q, kTagHeader, comm);
        break;
      }
      const int owner = VRENK_i_indxg2p(k, b, 0, P);
      std::vector<unsigned char> &p = packets[owner];
      p.insert(p.end(), record.begin(), record.end());
      if (k == nnz - 1) {
        for (int q = 0; q < P; ++q)
          if (q != root) send_packet(packets[q], q, 1, comm);
        mine.unpack(packets[root].data(), static_cast<int>(packets[root].size()));
      } else if (static_cast<int>(p.size()) + rec > kPacketBytes) {
        if (owner == root) {
          mine.unpack(p.data(), static_cast<int>(p.size()));
          p.clear();
        } else {
          send_packet(p, owner, 0, comm);
        }
      }
    }
  } else {
    std::vector<unsigned char> packet(kPacketBytes);
    for (;;) {
      int32_t header[2] = {0, 0};
      MPI_Recv(header, 8, MPI_BYTE, root, kTagHeader, comm, MPI_STATUS_IGNORE);
      if (header[0] == 0 && header[1] == 0) break;
      MPI_Recv(packet.data(), header[0], MPI_BYTE, root, kTagPacket, comm, MPI_STATUS_IGNORE);
      mine.unpack(packet.data(), header[0]);
      if (header[1]) break;
    }
  }
  MPI_Bcast(&status, 1, MPI_INT, root, comm);
  return status;
}

int read_coo(KOV_array_t *A, Source *src, const Io &io, int type, int m, int n, int nnz) {
  Line values(nnz, type), rows(nnz, KOV_TYPE_INT4), cols(nnz, KOV_TYPE_INT4);
  KOV_CALL(spread_coo(src, io, type, m, n, nnz, values, rows, cols));
  return KOV_i_declare_coo(A, m, n, values.d(), rows.d(), cols.d(), 1);
}

// ---- compressed forms -----------------------------------------------------

// The arrays of a whole record, from the I/O process to every other one
// (tags 1994 upwards, in the order given).
struct Part {
  void *data;
  int64_t bytes;
};
void send_whole(const std::vector<Part> &parts, MPI_Comm comm, int root) {
  int P = 1, r = 0;
  MPI_Comm_size(comm, &P);
  MPI_Comm_rank(comm, &r);
  for (size_t k = 0; k < parts.size(); ++k) {
    const int tag = kTagArray + static_cast<int>(k);
    const int bytes = static_cast<int>(parts[k].bytes);
    if (r == root) {
      for (int q = 0; q < P; ++q)
        if (q != root) MPI_Send(parts[k].data, bytes, MPI_BYTE, q, tag, comm);
    } else {
      MPI_Recv(parts[k].data, bytes, MPI_BYTE, root, tag, comm, MPI_STATUS_IGNORE);
    }
  }
}

// Pointers from 0, non-decreasing, to last.
bool pointers_ok(const int32_t *p, int64_t count, int32_t last) {
  if (p[0] != 0 || p[count - 1] != last) return false;
  for (int64_t k = 1; k < count; ++k)
    if (p[k] < p[k - 1]) return false;
  return true;
}
bool indices_ok(const int32_t *v, int64_t count, int32_t bound) {
  for (int64_t k = 0; k < count; ++k)
    if (v[k] < 0 || v[k] >= bound) return false;
  return true;
}

// Moves what the I/O process read (status first: nothing travels after a
// failed read) and gives the status; the same on every process.
int deal_whole(int status, const std::vector<Part> &parts, VRENK_procgrid_desc_p grid,
               const Io &io) {
  const MPI_Comm comm = VRENK_procgrid_all_comm(grid);
  const int root = root_in(comm, io);
  MPI_Bcast(&status, 1, MPI_INT, root, comm);
  if (status == 0) send_whole(parts, comm, root);
  return status;
}

// CSR (first = m rows) or CSC (first = n columns) as a whole record.
int read_compressed(KOV_array_t *A, Source *src, const Io &io, int stype, int type, int m, int n,
                    int nnz) {
  const int size = element_size(type);
  const bool csc = stype == KOV_SPARSE_CSC;
  const int first = csc ? n : m, second = csc ? m : n;
  IndexRecord rec = index_record(m, n, nnz, int64_t{first} + 1, size);
  Sparse_index_t *r = rec.get();
  VRENK_procgrid_desc_p grid = VRENK_set_procgrid_desc(1, VRENK_MAJOR_COLUMN, nullptr);
  int status = 0;
  if (io.is_root()) {
    status = src->indices(r->index1, int64_t{first} + 1);
    if (!status) status = src->indices(r->index2, nnz);
    if (!status) status = src->values(type, static_cast<unsigned char *>(r->values), nnz);
  }
  KOV_CALL(deal_whole(status, {{r->index1, (int64_t{first} + 1) * 4}, {r->index2, int64_t{nnz} * 4},
                               {r->values, int64_t{nnz} * size}},
                      grid, io));
  if (!pointers_ok(r->index1, int64_t{first} + 1, nnz) || !indices_ok(r->index2, nnz, second))
    return KOV_ERR_SPARSE_DATA;
  if (!csc) return KOV_i_declare_rep_csr(A, type, r, grid);
  // The CSC matrix keeps the record as its data.
  const int rc = KOV_i_declare_rep_csc(A, type, r, grid);
  if (rc == 0) rec.release();
  return rc;
}

// The block structure of a VBR record against the matrix's extents and
// value count.
bool vbr_ok(const sparse_vbr_record &v, int m, int n) {
  if (!pointers_ok(v.rpntr, int64_t{v.mb} + 1, m) || !pointers_ok(v.cpntr, int64_t{v.nb} + 1, n) ||
      !pointers_ok(v.bpntr, int64_t{v.mb} + 1, v.nnzb) || !indices_ok(v.bindx, v.nnzb, v.nb) ||
      v.indx[0] != 0)
    return false;
  for (int I = 0; I < v.mb; ++I)
    for (int k = v.bpntr[I]; k < v.bpntr[I + 1]; ++k) {
      const int64_t area = int64_t{v.rpntr[I + 1] - v.rpntr[I]} *
                           (v.cpntr[v.bindx[k] + 1] - v.cpntr[v.bindx[k]]);
      if (int64_t{v.indx[k + 1]} - v.indx[k] != area) return false;
    }
  return v.indx[v.nnzb] == v.nnz;
}

int read_vbr(KOV_array_t *A, Source *src, const Io &io, int type, int m, int n, int nnz,
             const int32_t *counts) {
  const int size = element_size(type);
  const int mb = counts[3], nb = counts[4], nnzb = counts[5];
  WholeVbr w(mb, nb, nnzb, nnz, size);
  VRENK_procgrid_desc_p grid = VRENK_set_procgrid_desc(1, VRENK_MAJOR_COLUMN, nullptr);
  int status = 0;
  if (io.is_root()) {
    status = src->indices(w.r.rpntr, int64_t{mb} + 1);
    if (!status) status = src->indices(w.r.cpntr, int64_t{nb} + 1);
    if (!status) status = src->indices(w.r.bpntr, int64_t{mb} + 1);
    if (!status) status = src->indices(w.r.bindx, nnzb);
    if (!status) status = src->indices(w.r.indx, int64_t{nnzb} + 1);
    if (!status) status = src->values(type, w.val.get(), nnz);
  }
  KOV_CALL(deal_whole(status,
                      {{w.r.rpntr, (int64_t{mb} + 1) * 4},
                       {w.r.cpntr, (int64_t{nb} + 1) * 4},
                       {w.r.bpntr, (int64_t{mb} + 1) * 4},
                       {w.r.bindx, int64_t{nnzb} * 4},
                       {w.r.indx, (int64_t{nnzb} + 1) * 4},
                       {w.r.val, int64_t{nnz} * size}},
                      grid, io));
  if (!vbr_ok(w.r, m, n)) return KOV_ERR_SPARSE_DATA;
  return KOV_i_declare_rep_vbr(A, type, grid, m, n, &w.r);
}

// ---- the road -------------------------------------------------------------

// The I/O process's opening steps: open, banner (twins), comments, count
// line. counts receives the count line (three or six numbers).
int open_and_count(Source *src, const char *name, int stype, int m, int n, int nnz, int base,
                   int32_t *counts) {
  if (!(src->f = std::fopen(name, "r"))) return KOV_ERR_FILE_OPEN;
  // Large reads: the body is read character by character.
  std::setvbuf(src->f, nullptr, _IOFBF, size_t{1} << 20);
  src->in = kov::io::TextReader(src->f);
  src->shift = base == 0 ? 1 : 0;
  if (base == 0) {
    bool accepted = true;
    KOV_CALL(check_matmarket_header(src->f, &accepted));
    if (!accepted) return KOV_ERR_IO_FORMAT;
  }
  KOV_CALL(skip_header_comments(src->f));
  const int count = stype == KOV_SPARSE_VBR ? 6 : 3;
  for (int k = 0; k < count; ++k) KOV_CALL(src->integer(counts + k));
  if (counts[0] != m || counts[1] != n || counts[2] != nnz) return KOV_ERR_ARG_EXTENTS;
  // Block counts that cannot describe the matrix's blocks: negative ones,
  // more block rows or columns than rows or columns (which only empty
  // blocks could make up), more blocks than block positions. They are
  // refused before any record is sized from them.
  if (count == 6 && (counts[3] < 0 || counts[4] < 0 || counts[5] < 0 || counts[3] > m ||
                     counts[4] > n || int64_t{counts[5]} > int64_t{counts[3]} * counts[4]))
    return KOV_ERR_SPARSE_DATA;
  return 0;
}

int read_checked(kov::Call &call, KOV_array_t *A, int stype, int m, int n, int nnz, int type,
                 const char *file, size_t file_length, const char *format, size_t format_length,
                 int base) {
  if (stype < KOV_SPARSE_COO || stype > KOV_SPARSE_CSC)
    return call.arg(KOV_ERR_SPARSE_FORMAT, kStype);
  if (m < 1) return call.arg(KOV_ERR_ARG_EXTENTS, kM);
  if (n < 1) return call.arg(KOV_ERR_ARG_EXTENTS, kN);
  if (nnz < 1) return call.arg(KOV_ERR_ARG_EXTENTS, kNnz);
  if (!floating(type)) return call.arg(KOV_ERR_ARG_DTYPE, kType);
  if (!ascii_format(format, format_length)) return call.arg(KOV_ERR_IO_FORMAT, kFormat);
  char name[kNameBytes];
  if (int rc = kov::io::whole_name(file, file_length, base == 0, name, sizeof name))
    return call.arg(rc, kFile);
  if (!A) return call.arg(KOV_ERR_ARG_NULL, 1);
  const Io io;
  if (io.root < 0 || io.root >= io.P) return KOV_ERR_ARG_HOME;
  Source src;
  int32_t counts[6] = {0, 0, 0, 0, 0, 0};
  KOV_CALL(io.share(io.is_root() ? open_and_count(&src, name, stype, m, n, nnz, base, counts) : 0));
  if (stype == KOV_SPARSE_VBR) MPI_Bcast(counts, 6, MPI_INT32_T, io.root, io.comm);
  KOV_array_t made = nullptr;
  int rc = 0;
  switch (stype) {
    case KOV_SPARSE_COO: rc = read_coo(&made, &src, io, type, m, n, nnz); break;
    case KOV_SPARSE_VBR: rc = read_vbr(&made, &src, io, type, m, n, nnz, counts); break;
    default: rc = read_compressed(&made, &src, io, stype, type, m, n, nnz); break;
  }
  if (rc == 0) *A = made;
  return rc;
}

}  // namespace

extern "C" {

int KOV_i_read_sparse_named(KOV_array_t *A, int stype, int m, int n, int nnz, int type,
                            const char *file, size_t file_length, const char *format,
                            size_t format_length, int base) {
  return kov::entry<kov::Road{.start = kov::Start::when_down}>(
      "KOV_read_sparse", [&](kov::Call &call) -> int {
    return read_checked(call, A, stype, m, n, nnz, type, file, file_length, format, format_length,
                        base);
  });
}

KOV_API int KOV_read_sparse(KOV_array_t *A, KOV_sparse_storage_t stype, int m, int n, int nnz,
                            KOV_data_type type, const char *file, const char *format) {
  return KOV_i_read_sparse_named(A, stype, m, n, nnz, type, file, static_cast<size_t>(-1), format,
                                 static_cast<size_t>(-1), 1);
}

}  // extern "C"
