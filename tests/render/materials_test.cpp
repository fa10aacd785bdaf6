// The material table: roughness and metalness by name, the slot layout and
// blending, texture mips, and the GPU table with its texture cache.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/materials.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The rows pin which rule wins when a name fits more than one, so their results depend on the
// order of the checks in classify_material. "Steel" at opacity 1 would take the metal finish, as
// "Thép hộp" does with 0.38 and 1.0, but at 0.5 it must give 0.06 and 0.0. A new rule needs a row
// that also fits an older one, or its place in the order is untested.
TEST(ClassifyMaterial, RulesInOrder) {
  struct Case {
    const char* name;
    std::uint32_t colour;
    bool textured;
    float opacity;
    float rough, metal;
  };
  const std::vector<Case> cases = {
      {"Anything", kWhite, false, 0.94f, 0.06f, 0.0f},       // see-through first
      {"Steel", kWhite, false, 0.5f, 0.06f, 0.0f},           // even when the name says metal
      {"Kính cường lực", kWhite, false, 1.0f, 0.06f, 0.0f},  // glass after folding
      {"Polished brass", kWhite, false, 1.0f, 0.15f, 1.0f},
      {"Thép hộp", kWhite, false, 1.0f, 0.38f, 1.0f},
      {"Truss nhom", kWhite, false, 1.0f, 0.38f, 1.0f},
      {"khung sắt", kWhite, false, 1.0f, 0.38f, 1.0f},       // the word "sat"
      {"Sat lo", kWhite, false, 1.0f, 0.38f, 1.0f},          // "sat " in the text
      {"satin", kWhite, false, 1.0f, 0.7f, 0.0f},            // neither
      {"Vai gauze", kWhite, false, 1.0f, 0.92f, 0.0f},
      {"Gỗ", kWhite, false, 1.0f, 0.6f, 0.0f},               // the word "go"
      {"Van go soi", kWhite, false, 1.0f, 0.6f, 0.0f},
      {"Dance floor black", kWhite, false, 1.0f, 0.22f, 0.0f},
      {"Cao su", kWhite, false, 1.0f, 0.55f, 0.0f},
      {"Sân khấu", kWhite, false, 1.0f, 0.35f, 0.0f},
      {"San khau den", 0x201C1C, false, 1.0f, 0.35f, 0.0f},
      {"Picture", kWhite, true, 1.0f, 0.7f, 0.0f},
      {"Picture", 0, true, 1.0f, 0.7f, 0.0f},                // textured before dark
      {"Black", 0x000000, false, 1.0f, 0.42f, 0.0f},
      {"Den mo", 0x100E0E, false, 1.0f, 0.42f, 0.0f},
      {"White", kWhite, false, 1.0f, 0.7f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags come from the table as they stand, so a textured row needs no picture behind it.
    const auto [rough, metal] = classify_material(c.name, c.colour, c.textured, c.opacity);
    EXPECT_FLOAT_EQ(rough, c.rough);
    EXPECT_FLOAT_EQ(metal, c.metal);
  }
}

// Both names get the same text, so a test does not depend on which of the two the table reads.
skp::SkpMaterial material(std::string name, skp::Rgb colour, float opacity = 1.0f) {
  skp::SkpMaterial m;
  m.name = m.display_name = std::move(name);
  m.color = colour;
  m.opacity = opacity;
  return m;
}

// The bytes count up in sevens and wrap at 256, so neighbouring texels differ. The alpha bytes
// follow the same pattern (the first is 3 * 7 = 21) whatever `alpha` says: has_alpha is set on its
// own and not worked out from the pixels.
std::shared_ptr<const skp::SkpTexture> picture(std::uint32_t w, std::uint32_t h, bool alpha) {
  auto t = std::make_shared<skp::SkpTexture>();
  t->width = w;
  t->height = h;
  t->has_alpha = alpha;
  t->rgba.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < t->rgba.size(); ++i) t->rgba[i] = static_cast<std::uint8_t>(i * 7);
  return t;
}

// The layout for n materials is the unpainted slot, n material slots, the dark slot, then two
// one-sided variants per material. That puts the dark slot at n + 1 and the variants from n + 2.
// With no materials this gives 1 and 2, and the variant base then equals the table's size, so it
// indexes nothing.
TEST(MaterialTable, SlotLayout) {
  skp::SkpModel empty;
  const MaterialTablePlan none = plan_material_table(empty, nullptr);
  ASSERT_EQ(none.slots.size(), 2u);
  EXPECT_EQ(none.variant_base, 2u);
  EXPECT_EQ(none.dark_slot, 1u);

  skp::SkpModel model;
  model.front_color = {255, 255, 255};
  model.back_color = {164, 178, 187};
  // The opacities 0.994 and 0.995 sit on either side of the blending limit, so a change of the
  // limit or of its comparison shows below.
  model.materials = {material("Red", {255, 0, 0}), material("Glass", {200, 200, 200}, 0.994f),
                     material("Wall", {128, 128, 128}, 0.995f), material("Texture", {10, 20, 30})};
  model.materials[3].texture = skp::SkpMaterialTexture{"a.png", {2.0, 4.0}, picture(4, 2, true)};
  // The callback gets the material's index in the model. Returning nothing keeps the material's
  // own opacity, which the 0.994 and 0.995 cases rely on.
  const MaterialTablePlan plan = plan_material_table(model, [](std::uint32_t v) -> std::optional<float> {
    if (v == 0) return 0.5f;  // the project makes the red one see-through
    return std::nullopt;
  });
  ASSERT_EQ(plan.slots.size(), 1u + 4u + 1u + 8u);
  EXPECT_EQ(plan.variant_base, 6u);
  EXPECT_EQ(plan.dark_slot, 5u);
  // The expected colour goes through the same conversion as the table's, because the comparisons
  // below are exact.
  const glm::vec3 back(srgb_byte_to_linear(164), srgb_byte_to_linear(178), srgb_byte_to_linear(187));

  const Material& unpainted = plan.slots[0].material;
  EXPECT_EQ(unpainted.color, glm::vec4(1, 1, 1, 1));
  // The second number tells the kinds of slot apart: 3 here, 0 for a material's own slot, 1 for
  // its front-only variant and 2 for its back-only one.
  EXPECT_EQ(unpainted.params2, glm::vec4(0, 3, 0, 0));
  EXPECT_EQ(unpainted.alt, glm::vec4(back, 1.0f));

  const MaterialPlan& red = plan.slots[1];
  EXPECT_EQ(red.material.color, glm::vec4(1, 0, 0, 0.5f));
  EXPECT_EQ(red.material.params2, glm::vec4(0, 0, 0.06f, 0));  // the override gives the glass finish
  EXPECT_TRUE(red.blended);
  EXPECT_TRUE(plan.slots[2].blended);   // 0.994
  EXPECT_FALSE(plan.slots[3].blended);  // 0.995
  const MaterialPlan& tex = plan.slots[4];
  EXPECT_EQ(tex.image, model.materials[3].texture->image);
  // The picture's size of 2 by 4 is stored as its reciprocals, 0.5 and 0.25. The colour below is
  // white and not the material's own 10, 20, 30.
  EXPECT_EQ(tex.material.params, glm::vec4(1, 0.5f, 0.25f, 1));
  EXPECT_EQ(tex.material.color, glm::vec4(1, 1, 1, 1));
  EXPECT_EQ(tex.material.params2.z, 0.7f);

  const MaterialPlan& dark = plan.slots[5];
  EXPECT_EQ(dark.material.color, glm::vec4(0.09f, 0.09f, 0.10f, 1));
  EXPECT_EQ(dark.material.params2, glm::vec4(0));
  EXPECT_EQ(dark.image, nullptr);

  // The one-sided variants: front-only then back-only, per material.
  for (std::uint32_t v = 0; v < 4; ++v) {
    // Variants go in pairs from slot 6: material 0 has 6 and 7, material 3 has 12 and 13, the last
    // of the 14 slots.
    const MaterialPlan& f = plan.slots[6 + 2 * v];
    const MaterialPlan& b = plan.slots[7 + 2 * v];
    const MaterialPlan& own = plan.slots[1 + v];
    EXPECT_EQ(f.material.color, own.material.color);
    EXPECT_EQ(f.material.params2, glm::vec4(0, 1, own.material.params2.z, own.material.params2.w));
    EXPECT_EQ(b.material.params2.y, 2.0f);
    // The alt colour is that of the side the variant does not paint: the model's back colour for
    // front-only, its white front colour for back-only.
    EXPECT_EQ(f.material.alt, glm::vec4(back, 1));
    EXPECT_EQ(b.material.alt, glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(f.blended, own.blended);
    EXPECT_EQ(b.image, own.image);
  }
}

// An odd width makes the filter visible. Going from 5 texels to 2, each new texel spans 2.5 old
// ones, so the right one starts at 2.5, past the red columns 0 and 1. Plain averaging of that span
// would leave it without red; a wider triangle gives it some.
TEST(TextureMips, HalvingWithATriangleFilter) {
  auto t = std::make_shared<skp::SkpTexture>();
  t->width = 5;
  t->height = 2;
  t->rgba.assign(5 * 2 * 4, 0);
  // With alpha 255 throughout, the smaller levels must stay at exactly 255, which fails if the
  // filter's weights do not add up to one at the borders.
  for (std::size_t p = 0; p < 10; ++p) t->rgba[p * 4 + 3] = 255;
  for (std::size_t p : {0, 1, 5, 6}) t->rgba[p * 4] = 200;  // the left 2 x 2 block is red
  const auto levels = texture_mips(*t);
  ASSERT_EQ(levels.size(), 3u);  // 5 x 2, 2 x 1, 1 x 1
  EXPECT_EQ(levels[1].size(), 2u * 1u * 4u);
  EXPECT_EQ(levels[2].size(), 4u);
  EXPECT_GT(levels[1][0], levels[1][4]) << "the left texel keeps more of the red";
  EXPECT_GT(levels[1][4], 0) << "the filter reaches across its 2 x 2 footprint";
  EXPECT_EQ(levels[1][3], 255);
  EXPECT_EQ(levels[2][3], 255);

  // Fewer bytes than the size says: transparent black of the declared size.
  t->rgba.resize(7);
  // Seven bytes are left where 5 x 2 x 4 = 40 are declared. The level count and sizes still follow
  // the declared size, so reading the pixels by that size would run past the end.
  const auto black = texture_mips(*t);
  ASSERT_EQ(black.size(), 3u);
  EXPECT_EQ(black[0], std::vector<std::uint8_t>(40, 0));
  EXPECT_EQ(black[2], std::vector<std::uint8_t>(4, 0));
}

class MaterialUpload : public SharedRendererTest {};

TEST_F(MaterialUpload, TableAndSharedTextureCache) {
  ASSERT_EQ(r().materials().slots().size(), 1u);
  // Materials A and C hold the same picture object under different file names, so sharing has to
  // go by the picture and not by the name.
  const auto shared = picture(8, 4, false);
  skp::SkpModel model;
  model.materials = {material("A", {1, 2, 3}), material("B", {4, 5, 6}, 0.3f), material("C", {7, 8, 9})};
  model.materials[0].texture = skp::SkpMaterialTexture{"x.png", {39.37, 39.37}, shared};
  model.materials[2].texture = skp::SkpMaterialTexture{"y.png", {39.37, 39.37}, shared};
  r().materials().upload_materials(model, nullptr);
  ASSERT_EQ(r().materials().slots().size(), 1u + 3u + 1u + 6u);
  EXPECT_EQ(A::variant_base(r()), 5u);
  EXPECT_EQ(A::inherit_slot(r()), 0u);
  EXPECT_TRUE(r().materials().slots()[2].blended);
  // B is material 1, so its variants are slots 5 + 2 and 5 + 3. Both must blend as B does.
  EXPECT_TRUE(r().materials().slots()[7].blended && r().materials().slots()[8].blended);
  EXPECT_FALSE(r().materials().slots()[4].blended);

  // One GPU texture for the picture both materials use, with its mips;
  // every untextured slot shows one white texture of this upload.
  EXPECT_EQ(r().materials().texture_cache_size(), 1u);
  // Resource 0 of a slot's bind group is the material buffer, 1 the texture and 2 the sampler; the
  // checks below rely on this order.
  const auto texture_of = [&](std::size_t slot) {
    return r().materials().slots()[slot].bind_group->resource(1)->texture;
  };
  EXPECT_EQ(texture_of(1), texture_of(3));
  EXPECT_EQ(texture_of(1), texture_of(5 + 4));  // front-only variant of C
  EXPECT_EQ(texture_of(1)->desc().levels, 4u);  // 8 x 4 down to 1 x 1
  EXPECT_EQ(texture_of(1)->desc().format, gpu::Format::SRGB8_A8);
  EXPECT_EQ(texture_of(1)->read(3).size(), 4u);
  EXPECT_EQ(texture_of(0), texture_of(2));
  EXPECT_EQ(texture_of(0), texture_of(4));
  EXPECT_EQ(texture_of(0)->label(), "white");
  ASSERT_NE(A::dark_material(r()), nullptr);
  // The dark slot and the renderer's dark material must be one buffer, not two with equal
  // contents.
  EXPECT_EQ(r().materials().slots()[4].bind_group->resource(0)->buffer, A::dark_material(r()));
  EXPECT_EQ(r().materials().slots()[1].bind_group->resource(2)->sampler, A::repeat_samp(r()));

  // The same model installed again reuses the texture; a cleared cache
  // uploads it afresh.
  const auto first = texture_of(1);
  r().materials().upload_materials(model, nullptr);
  EXPECT_EQ(texture_of(1), first);
  // Clearing drops the cache's entries, not the slots' textures, so the table stays drawable until
  // the next upload replaces it.
  r().materials().clear_texture_cache();
  EXPECT_EQ(r().materials().texture_cache_size(), 0u);
  EXPECT_EQ(texture_of(1), first) << "the current table keeps its textures";
  r().materials().upload_materials(model, nullptr);
  EXPECT_NE(texture_of(1), first);
  EXPECT_EQ(r().materials().texture_cache_size(), 1u);

  // Resetting leaves the grey slot and keeps the variant base.
  A::reset_materials(r());
  EXPECT_EQ(r().materials().slots().size(), 1u);
  // The base of 5 now lies past the single slot left, so it must not be used as an index without
  // checking the table's size.
  EXPECT_EQ(A::variant_base(r()), 5u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace tarnis::render
