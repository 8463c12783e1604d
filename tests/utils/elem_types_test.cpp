// The element-type table and its dispatchers: every code reaches the right
// traits, every other code and size answers the unsupported-type code
// without a call, and the MPI form of each type spans exactly its bytes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vrenk_elem_types.hpp"

namespace {

// What each type must be, written out independently of the table.
struct Expected {
  // size is in bytes and factor is the number of MPI items in one element: code 0x8000 has size 16
  // and factor 2, so each item must span 8 bytes.
  int code, size, factor;
  char letter;
  const char *name;
  bool floating;
};
// The order matters: EveryCodeReachesItsTraits expects entry k at position k of kov::ArrayTypes,
// so a type added or moved there must be added or moved here too.
const Expected kTypes[] = {
    {128, 4, 1, 'i', "integer", false},     {256, 8, 1, 'l', "integer8", false},
    {1024, 4, 1, 's', "float", true},       {2048, 8, 1, 'd', "double", true},
    {0x4000, 8, 2, 'c', "complex", true},   {0x8000, 16, 2, 'z', "double_complex", true},
};
// Zero, a negative, neighbours of real codes (127 and 129 around 128), gaps between them, and 128
// | 256 = 384, which catches a dispatcher that tests bits instead of comparing whole codes.
const int kUnknown[] = {0, -1, 1, 127, 129, 512, 4096, 0x4001, 0x10000, 128 | 256};

// The defaults are values no real type yields, so a dispatch that never calls back shows up;
// position starts at -1 because 0 is a valid index.
struct Seen {
  int calls = 0, code = 0, size = 0, factor = 0, mpi_bytes = 0, position = -1;
  char letter = 0;
  std::string name;
  bool floating = false;
};

// Dispatches code over the type list L and copies the chosen traits into s. The callback returns
// nothing, and the tests expect 0 for that; for a code outside L they expect s untouched.
template <class L>
int record(int code, Seen &s) {
  return kov::dispatch_type<L>(code, [&](auto e) {
    using E = decltype(e);
    ++s.calls;
    s.code = E::code;
    s.size = E::size;
    s.factor = E::factor;
    s.letter = E::letter;
    s.name = E::name;
    s.floating = E::floating;
    s.position = kov::position<typename E::type>(kov::ArrayTypes{});
    int item = 0;
    MPI_Type_size(E::mpi(), &item);
    // E::mpi() describes one item, not the whole element, hence the factor: for double_complex 8 *
    // 2 = 16, which must equal the size in the table.
    s.mpi_bytes = item * E::factor;
    EXPECT_EQ(sizeof(typename E::bits), sizeof(typename E::type));
  });
}

}  // namespace

TEST(ElemTypes, EveryCodeReachesItsTraits) {
  for (int k = 0; k < 6; ++k) {
    const Expected &x = kTypes[k];
    Seen s;
    EXPECT_EQ(record<kov::ArrayTypes>(x.code, s), 0) << x.name;
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.code, x.code);
    EXPECT_EQ(s.size, x.size);
    EXPECT_EQ(s.factor, x.factor);
    EXPECT_EQ(s.letter, x.letter);
    EXPECT_EQ(s.name, x.name);
    EXPECT_EQ(s.floating, x.floating);
    EXPECT_EQ(s.mpi_bytes, x.size) << x.name;
    EXPECT_EQ(s.position, k);
    EXPECT_TRUE(kov::is_array_type(x.code));
  }
}

TEST(ElemTypes, SubsetsAnswerTwelveOutsideThemselves) {
  for (const Expected &x : kTypes) {
    Seen f, g;
    // The family list lacks only the 8-byte integer, while the floating list lacks both integer
    // types.
    const bool family = x.code != KOV_TYPE_INT8;
    EXPECT_EQ(record<kov::FamilyTypes>(x.code, f), family ? 0 : KOV_ERR_ARG_DTYPE) << x.name;
    EXPECT_EQ(f.calls, family ? 1 : 0);
    EXPECT_EQ(record<kov::FloatingTypes>(x.code, g), x.floating ? 0 : KOV_ERR_ARG_DTYPE) << x.name;
    EXPECT_EQ(g.calls, x.floating ? 1 : 0);
  }
}

TEST(ElemTypes, UnknownCodesAnswerTwelveWithoutACall) {
  for (int code : kUnknown) {
    Seen s;
    EXPECT_EQ(record<kov::ArrayTypes>(code, s), KOV_ERR_ARG_DTYPE) << code;
    EXPECT_EQ(s.calls, 0);
    EXPECT_FALSE(kov::is_array_type(code));
  }
}

// What the callback returns must come back unchanged, not flattened to 0: a double gives 8 + 1 = 9
// and the 16-byte type 16 + 1 = 17.
TEST(ElemTypes, TheCallsCodeIsTheAnswer) {
  EXPECT_EQ(kov::dispatch_type(KOV_TYPE_REAL8, [](auto e) { return decltype(e)::size + 1; }), 9);
  EXPECT_EQ(kov::dispatch_size(16, [](auto b) { return static_cast<int>(sizeof(b)) + 1; }), 17);
}

TEST(ElemTypes, SizesReachTheirBits) {
  for (int bytes = -1; bytes <= 32; ++bytes) {
    int calls = 0, seen = 0;
    const int rc = kov::dispatch_size(bytes, [&](auto b) {
      ++calls;
      seen = static_cast<int>(sizeof(b));
    });
    const bool known = bytes == 4 || bytes == 8 || bytes == 16;
    EXPECT_EQ(rc, known ? 0 : KOV_ERR_ARG_DTYPE) << bytes;
    EXPECT_EQ(calls, known ? 1 : 0);
    // seen stays 0 for a refused size, which proves the callback did not run.
    EXPECT_EQ(seen, known ? bytes : 0);
  }
}

TEST(ElemTypes, NanWordsMatchTheLibraryMath) {
  auto check = [](auto value) {
    using R = decltype(value);
    using E = kov::Elem<R>;
    // The bits are copied with memcpy because reading a floating value through an integer pointer
    // would break the aliasing rules.
    typename E::word w;
    static_assert(sizeof(w) == sizeof(R));
    std::memcpy(&w, &value, sizeof w);
    return E::is_nan(w) == std::isnan(value);
  };
  // 1e-310 is subnormal as a double, and the NaNs cover both signs and the quiet and signaling
  // forms.
  const std::vector<double> values = {0.0, -0.0, 1.0, -2.5, 1e308, 1e-310,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::signaling_NaN()};
  for (double v : values) {
    EXPECT_TRUE(check(v)) << v;
    EXPECT_TRUE(check(static_cast<float>(v))) << v;
  }
  double fill;
  const auto word = kov::Elem<KOV_cmpx16>::nan_fill;
  std::memcpy(&fill, &word, sizeof fill);
  EXPECT_TRUE(std::isnan(fill));
  // These bits would be a NaN if read as a float, but an integer type has no NaN, so the answer
  // must be false.
  EXPECT_FALSE(kov::Elem<int>::is_nan(0xffffffffu));
}
