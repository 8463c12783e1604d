// The process-wide cache of the FFTPACK layer's FFTW plans. A caller's
// table is plain memory it frees without telling the layer, so the layer
// keeps nothing per table: the plans of one (precision, kind, length) are
// made once, on scratch storage of the cache's own, kept until the process
// ends, and shared by every table of that length. A table holds only a tag
// (src/fft/table_tag.hpp) naming its slot here.
//
// Each slot holds forward and backward plans twice over: planned on storage
// at FFTW's vector alignment, for data with that alignment, and planned
// with FFTW_UNALIGNED, for data at any element-aligned address (a column at
// an odd offset, a table's scratch line).
//
// Plans are made with FFTW_ESTIMATE. Its choice depends on the problem
// alone (and on wisdom the program itself gives FFTW), never on timings,
// so every process of a job and every run computes the same transform with
// the same rounding, bit for bit: replicated work gives identical results
// everywhere. Planning costs
// microseconds, where measuring would cost seconds per length at the large
// lengths the setups make tables for, on every process.
//
// Planning holds the planner mutex of the dependency face; finding a slot's
// plans during a transform takes no lock: slots are published with release
// stores and never change or move once published.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrenk_la_fftw.hpp"

namespace kov::fft {

// Complex transforms in place; real ones between the data and a scratch
// line of the table that holds the half spectrum, X(0) to X(n / 2) as
// pairs of reals.
enum class Kind : std::uint32_t { complex = 1, real = 2 };

template <class R>
struct Plans {
  int n = 0;
  Kind kind = Kind::complex;
  // [0]: for data at FFTW's alignment; [1]: for any element-aligned data.
  la::fftw_plan_t<R> forward[2] = {};
  la::fftw_plan_t<R> backward[2] = {};
};

// The slot of the plans of (kind, n), n >= 1, made now if the cache has
// none yet. Precision R is float or double.
template <class R>
std::uint32_t plan_slot(Kind kind, int n);

// The plans in slot, or null when no such slot was published or it holds
// plans of another kind or length.
template <class R>
const Plans<R> *plans_at(std::uint32_t slot, Kind kind, int n);

// How many slots the cache of precision R holds.
template <class R>
std::size_t cached_plan_count();

// The rigour of every plan of the cache.
inline constexpr unsigned kPlanRigour = FFTW_ESTIMATE;

// Which of a slot's plans serves data at these addresses: 0 when every one
// has FFTW's alignment, else 1.
template <class... P>
int alignment_choice(P *...p) {
  return ((la::alignment_of(p) != 0) || ...) ? 1 : 0;
}

}  // namespace kov::fft
