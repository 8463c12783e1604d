// Zero padding: a vector padded and cut, a 2 x 3 array in the corner of a
// 4 x 4 one across pairs of layouts, complex single precision through the
// 8-byte redistribution; every element checked exactly.
#include <gtest/gtest.h>

#include <vector>

#include <kov/kov-c.h>

#include "conv_support.h"
#include "vrenk_conv.h"
#include "vrenk_handles.h"

namespace {

using namespace convtest;

class ZeroPad : public movers::Session {};

TEST_F(ZeroPad, VectorPaddedAndCut) {
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16})
    for (int kind : {0, 1, 2}) {
      SCOPED_TRACE(std::string(movers::type_name(type)) + " layout " + std::to_string(kind));
      Array x({3}, type, kind);
      put(x, {cd(1, -1), cd(2, -2), cd(3, -3)});
      KOV_array_t t = nullptr;
      const int e5 = 5;
      ASSERT_EQ(KOV_i_zero_pad(desc(x.a), &t, &e5, 1), 0);
      Array view({5}, x.type, 0);
      // The padded array has the engine layout: compare through a copy.
      ASSERT_EQ(KOV_copy_array(t, view.a), 0);
      const bool real = is_real(x.type);
      const std::vector<cd> want = {cd(1, real ? 0 : -1), cd(2, real ? 0 : -2), cd(3, real ? 0 : -3), 0, 0};
      EXPECT_EQ(get(view), want);
      // Cut back into an existing array of extent 3.
      Array y({3}, x.type, 1);
      KOV_array_t yh = y.a;
      const int e3 = 3;
      ASSERT_EQ(KOV_i_zero_pad(desc(t), &yh, &e3, 0), 0);
      EXPECT_EQ(get(y), std::vector<cd>(want.begin(), want.begin() + 3));
      KOV_free(&t);
    }
}

TEST_F(ZeroPad, CornerOfASquareWhateverTheLayouts) {
  for (int type : {KOV_TYPE_REAL8, KOV_TYPE_CMPX8})
    for (int from : {0, 1, 2, 3})
      for (int to : {0, 1, 2}) {
        SCOPED_TRACE(std::string(movers::type_name(type)) + " from " + std::to_string(from) + " to " +
                     std::to_string(to));
        Array x({2, 3}, type, from), t({4, 4}, type, to);
        std::vector<cd> xv(6);
        for (int i = 0; i < 6; ++i) xv[i] = cd(i + 1, -(i + 1));
        put(x, xv);
        put(t, std::vector<cd>(16, cd(9, 9)));
        KOV_array_t th = t.a;
        const int e[2] = {4, 4};
        ASSERT_EQ(KOV_i_zero_pad(desc(x.a), &th, e, 0), 0);
        const auto got = get(t);
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) {
            cd want = 0;
            if (i < 2 && j < 3) want = is_real(type) ? cd(xv[i + 2 * j].real(), 0) : xv[i + 2 * j];
            EXPECT_EQ(got[i + 4 * j], want) << i << "," << j;
          }
      }
}

}  // namespace
