// Arrays held whole by one process, declared or attached, of ranks 1 to 4,
// owned by the first or the last process: on every process count they are
// valid, scatter into a distributed copy and come back, shift along every
// axis as a serial model of the whole array does, and free.
#include <cstring>
#include <string>
#include <vector>

#include "movers_support.h"
#include "vrenk_desc.h"
#include "vrenk_safety.h"

namespace {

using namespace movers;

enum class Form { declared, attached_column, attached_row };

const char *form_name(Form f) {
  switch (f) {
    case Form::declared: return "declared";
    case Form::attached_column: return "attached column-major";
    default: return "attached row-major";
  }
}

// The whole array as global linear indices, column-major over ext.
struct Model {
  std::vector<int> ext;
  std::vector<long> index;

  explicit Model(std::vector<int> e) : ext(std::move(e)) {
    long n = 1;
    for (int x : ext) n *= x;
    index.resize(n);
    for (long k = 0; k < n; ++k) index[k] = k;
  }

  // Element at coordinates y goes to y with y[axis] + shift (mod n).
  void cshift(int axis, int shift) {
    const int r = static_cast<int>(ext.size());
    std::vector<long> out(index.size());
    std::vector<long> y(r);
    for (long k = 0; k < static_cast<long>(index.size()); ++k) {
      long rest = k;
      for (int j = 0; j < r; ++j) {
        y[j] = rest % ext[j];
        rest /= ext[j];
      }
      const long n = ext[axis];
      y[axis] = ((y[axis] + shift) % n + n) % n;
      out[linear(y.data(), ext.data(), r)] = index[k];
    }
    index.swap(out);
  }
};

// Local elements of a that do not hold the element the model names.
long model_mismatches(KOV_array_t a, const Model &m) {
  VRENK_descriptor_p d = desc(a);
  long bad = 0;
  for_each_local(d, [&](const long *y, unsigned char *p) {
    auto v = value_of(d->type, m.index[linear(y, m.ext.data(), d->rank)]);
    if (std::memcmp(p, v.data(), v.size()) != 0) ++bad;
  });
  return bad;
}

class LocalArrays : public Session {};

TEST_F(LocalArrays, ValidScatterGatherShiftAndFree) {
  const std::vector<std::vector<int>> shapes = {{11}, {7, 5}, {4, 3, 5}, {3, 2, 4, 3}};
  const int P = world_size();
  for (const auto &ext : shapes)
    for (int owner : {0, P - 1})
      for (Form form : {Form::declared, Form::attached_column, Form::attached_row}) {
        const int r = static_cast<int>(ext.size());
        SCOPED_TRACE("rank " + std::to_string(r) + " owner " + std::to_string(owner) + " " +
                     form_name(form));
        std::vector<int> e = ext;
        long n = 1;
        for (int x : ext) n *= x;
        std::vector<double> storage(n);
        KOV_array_t a = nullptr;
        if (form == Form::declared)
          ASSERT_EQ(VRENK_declare_local(&a, r, e.data(), KOV_TYPE_REAL8, owner), 0);
        else
          ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, r, e.data(), KOV_TYPE_REAL8, owner,
                                                 storage.data(), form == Form::attached_row),
                    0);
        VRENK_descriptor_p d = desc(a);
        EXPECT_EQ(validate_vrenk_array(d), 0);
        // Every process of the world is on the array's grid.
        EXPECT_EQ(VRENK_i_pgrid_member(d), 1);
        EXPECT_EQ(d->subgrid_sizes[0], world_rank() == owner ? ext[0] : 0);

        // Scatter into a distributed copy and back.
        Model model(ext);
        fill_index(a);
        KOV_array_t b = nullptr;
        ASSERT_EQ(KOV_declare(&b, r, e.data(), KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
        fill_sentinel(b);
        ASSERT_EQ(KOV_copy_array(a, b), 0);
        EXPECT_EQ(all_mismatches(model_mismatches(b, model)), 0);
        fill_sentinel(a);
        ASSERT_EQ(KOV_copy_array(b, a), 0);
        EXPECT_EQ(all_mismatches(model_mismatches(a, model)), 0);
        EXPECT_EQ(KOV_free(&b), 0);

        // Shifts along every axis, one after the other.
        for (int k = 0; k < r; ++k)
          for (int s : {1, 1 - ext[k]}) {
            SCOPED_TRACE("axis " + std::to_string(k) + " shift " + std::to_string(s));
            ASSERT_EQ(KOV_cshift(a, k, s), 0);
            model.cshift(k, s);
            EXPECT_EQ(all_mismatches(model_mismatches(a, model)), 0);
          }
        if (form == Form::declared)
          EXPECT_EQ(KOV_free(&a), 0);
        else
          EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
      }
}

}  // namespace
