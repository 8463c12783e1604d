// The blocked transpose kernels, their wrappers and the dispatchers, run as
// np group members in turn in one process: each member writes exactly the
// share the split rule gives it (larger extent split, n2 when equal; L / np
// indices each in the aligned variant, ceil(L / np) in the general one),
// every written element is the transposed source element, and the union of
// the shares is the whole destination, each element once. The block edge
// follows KOV_SMP_TRANS_BLOCK when it is one of the six edges and the rows
// per process otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vrenk_trans_kernels.h"

namespace {

using Kernel = void (*)(VRENK_TRANS_KERNEL_ARGS);

struct Family {
  int width, block;
  Kernel wrapper, v1, v2;
};

const Family kFamilies[] = {
#define FAMILY(L, W, B) {W, B, shm_##L##global12_b##B##_, shm_##L##global12_v1_b##B##_, shm_##L##global12_v2_b##B##_},
    VRENK_TRANS_BLOCK_KERNELS(FAMILY)
#undef FAMILY
};

Kernel dispatcher(int width) {
  return width == 4 ? shm_sglobal12_ : width == 8 ? shm_dglobal12_ : shm_zglobal12_;
}

// Element bytes that name a source position; 0xff bytes are never written.
void put_index(unsigned char *e, int width, uint64_t n) {
  std::memset(e, 0, width);
  if (width == 4) {
    const uint32_t v = static_cast<uint32_t>(n);
    std::memcpy(e, &v, 4);
  } else {
    std::memcpy(e, &n, 8);
    if (width == 16) std::memcpy(e + 8, &n, 8);  // both halves move
  }
}

// The model of one member's share: source indices along the split axis.
struct Range {
  long begin, end;
};
Range share(long L, int rank, int np, bool aligned) {
  if (aligned) return {rank * (L / np), rank * (L / np) + L / np};
  const long c = (L + np - 1) / np;
  const long b = std::min(L, rank * c);
  return {b, std::min(L, b + c)};
}

bool whole_blocks(long n1, long n2, int B, int np) {
  return n1 % (long{B} * np) == 0 && n2 % (long{B} * np) == 0;
}

// Runs kernel for members 0 .. np - 1 and checks each member's writes
// against its share and the union against the whole transpose.
void check(Kernel kernel, int width, int n1, int n2, int np, bool aligned) {
  SCOPED_TRACE(testing::Message() << "width " << width << " n1 " << n1 << " n2 " << n2 << " np "
                                  << np << (aligned ? " aligned" : " general"));
  const size_t count = size_t(n1) * n2;
  std::vector<unsigned char> src(count * width), dst(count * width + width), expected(width),
      sentinel(width, 0xff);
  for (size_t k = 0; k < count; ++k) put_index(&src[k * width], width, k);
  std::vector<int> writes(count, 0);
  const bool split_columns = n2 >= n1;
  const long L = split_columns ? n2 : n1;
  for (int rank = 0; rank < np; ++rank) {
    std::memset(dst.data(), 0xff, dst.size());
    kernel(&n1, &n2, src.data(), dst.data(), &rank, &np);
    const Range r = share(L, rank, np, aligned);
    long wrong = 0, outside = 0;
    for (long i = 0; i < n1; ++i)
      for (long j = 0; j < n2; ++j) {
        const unsigned char *e = &dst[(j + i * n2) * width];
        const long along = split_columns ? j : i;
        const bool mine = along >= r.begin && along < r.end;
        if (std::memcmp(e, sentinel.data(), width) == 0) {
          wrong += mine;
          continue;
        }
        outside += !mine;
        put_index(expected.data(), width, i + j * n1);
        wrong += std::memcmp(e, expected.data(), width) != 0;
        ++writes[i + j * n1];
      }
    EXPECT_EQ(wrong, 0) << "rank " << rank;
    EXPECT_EQ(outside, 0) << "rank " << rank;
    EXPECT_EQ(std::memcmp(&dst[count * width], sentinel.data(), width), 0) << "overrun";
  }
  long not_once = 0;
  for (int w : writes) not_once += w != 1;
  EXPECT_EQ(not_once, 0);
}

const int kGroups[] = {1, 2, 3, 4, 7};
const int kShapes[][2] = {{5, 5}, {13, 19}, {19, 13}, {32, 16}, {1000, 1000}, {0, 7}, {7, 0}, {1, 1}};

TEST(TransKernels, GeneralVariantAndWrapperOnEveryShape) {
  for (const Family &f : kFamilies)
    for (int np : kGroups)
      for (const auto &s : kShapes) {
        SCOPED_TRACE(testing::Message() << "block " << f.block);
        check(f.v2, f.width, s[0], s[1], np, false);
        check(f.wrapper, f.width, s[0], s[1], np, whole_blocks(s[0], s[1], f.block, np));
      }
}

TEST(TransKernels, AlignedVariantOnWholeBlocks) {
  for (const Family &f : kFamilies)
    for (int np : kGroups) {
      SCOPED_TRACE(testing::Message() << "block " << f.block);
      const int g = f.block * np;
      const int wide = g <= 256 ? 2 * g : g;
      check(f.v1, f.width, g, wide, np, true);   // columns split
      check(f.v1, f.width, wide, g, np, true);   // rows split
      check(f.wrapper, f.width, wide, g, np, true);
    }
}

// The dispatchers' block edge without a setting: from the rows per member.
int automatic_edge(int n1, int np) {
  const int m = n1 / np;
  for (int e : {256, 128, 64, 32, 16})
    if (m >= 2 * e) return e;
  return 8;
}

class Setting {
 public:
  explicit Setting(const char *value) {
    if (value)
      setenv("KOV_SMP_TRANS_BLOCK", value, 1);
    else
      unsetenv("KOV_SMP_TRANS_BLOCK");
  }
  ~Setting() { unsetenv("KOV_SMP_TRANS_BLOCK"); }
};

TEST(TransKernels, BlockEdgeFollowsTheSettingOrTheRows) {
  struct Case {
    const char *value;
    int read, forced;  // forced 0: the automatic choice
  };
  const Case cases[] = {{nullptr, 0, 0}, {"0", 0, 0},      {"100", 100, 0}, {"512", 512, 0},
                        {"abc", 0, 0},   {"64", 64, 64},   {"8", 8, 8},     {"256x", 256, 256},
                        {" 32", 32, 32}, {"-16", -16, 0},  {"16", 16, 16},  {"128", 128, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    Setting s(c.value);
    int read = -1;
    smp_trans_bsize_(&read);
    EXPECT_EQ(read, c.read);
    for (int np : kGroups)
      for (int n1 : {0, 7, 31, 32 * np, 64 * np, 128 * np - 1, 256 * np, 512 * np, 1024, 5000})
        EXPECT_EQ(vrenk_i_shm_block_edge(n1, np), c.forced ? c.forced : automatic_edge(n1, np))
            << "n1 " << n1 << " np " << np;
  }
  Setting none(nullptr);
  EXPECT_EQ(vrenk_i_shm_block_edge(1024, 2), 256);
  EXPECT_EQ(vrenk_i_shm_block_edge(1000, 4), 64);
  EXPECT_EQ(vrenk_i_shm_block_edge(31 * 4, 4), 8);
}

// The dispatchers move every shape through the variant their edge allows;
// settings change the edge and so, for some shapes, the variant.
TEST(TransKernels, DispatchersOnEveryShape) {
  for (const char *value : {static_cast<const char *>(nullptr), "64", "8", "512"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    Setting s(value);
    for (int width : {4, 8, 16})
      for (int np : kGroups) {
        for (const auto &sh : kShapes) {
          const int B = vrenk_i_shm_block_edge(sh[0], np);
          check(dispatcher(width), width, sh[0], sh[1], np, whole_blocks(sh[0], sh[1], B, np));
        }
        // n1 = 1024 over 2 members: edge 256 unset, aligned only with
        // both extents multiples of 512.
        if (np == 2) {
          check(dispatcher(width), width, 1024, 512, np, true);
          check(dispatcher(width), width, 1024, 520, np, false);
        }
      }
  }
}

}  // namespace
