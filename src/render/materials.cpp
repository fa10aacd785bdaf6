/*
 * Plans the material table without touching the GPU. For each model material it settles the
 * opacity, takes either the picture or the plain colour, guesses roughness and metalness from the
 * name, and derives two one-sided variants from the finished slot. Slot numbers carry meaning, so
 * the order in which slots are appended is part of the result. The mip chain of a picture is
 * computed separately, when the texture is made.
 */
#include "render/materials.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "picture/resize.hpp"
#include "skp/materials.hpp"
#include "util/names.hpp"

namespace tarnis::render {

namespace {

bool contains_any(const std::string& text, std::initializer_list<std::string_view> keywords) {
  for (std::string_view k : keywords)
    if (text.find(k) != std::string::npos) return true;
  return false;
}

// Compares whole words, where contains_any also matches inside longer ones. Short keywords need
// this to avoid hits in the middle of unrelated words.
bool has_word(const std::vector<std::string_view>& words, std::initializer_list<std::string_view> keywords) {
  for (std::string_view w : words)
    for (std::string_view k : keywords)
      if (w == k) return true;
  return false;
}

glm::vec3 linear(const skp::Rgb& c) {
  return {srgb_byte_to_linear(c.r), srgb_byte_to_linear(c.g), srgb_byte_to_linear(c.b)};
}

// Red lands in the low byte, the order classify_material unpacks: (255, 128, 0) becomes 0x0080FF.
std::uint32_t packed(const skp::Rgb& c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
}

}  // namespace

float srgb_byte_to_linear(std::uint8_t byte) {
  const float x = static_cast<float>(byte) / 255.0f;
  // The sRGB curve has a straight piece near black: byte 10 (0.039) takes the division and gives
  // about 0.003, while byte 128 (0.502) takes the power and gives about 0.216.
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

std::pair<float, float> classify_material(std::string_view name, std::uint32_t colour, bool textured, float opacity) {
  // Opacity outranks the name: anything clearly see-through gets the same values as the glass
  // keywords below.
  if (opacity < 0.95f) return {0.06f, 0.0f};
  const std::string text = util::normalised_name(name);
  const std::vector<std::string_view> words = util::split_words(text);
  if (contains_any(text, {"glass", "kinh", "mirror", "guong", "acrylic", "mica", "plexi", "polycarbonate"}))
    return {0.06f, 0.0f};
  // The first matching group wins, so the order of the tests matters. The text "stainless steel"
  // stops here with roughness 0.15 and never reaches "steel" with 0.38; likewise "dance floor" is
  // met before plain "floor".
  if (contains_any(text, {"chrome", "inox", "stainless", "polished", "gold", "vang kim", "brass", "dong"}))
    return {0.15f, 1.0f};
  if (contains_any(text, {"metal", "steel", "alumin", "truss", "iron", "galvan", "kim loai", "thep", "sat ", "silver",
                          "bac "}))
    return {0.38f, 1.0f};
  // The pattern "sat " above needs a space after it; the word test also finds the word where none
  // follows. The "go " and "go" pair further down works the same way.
  if (has_word(words, {"sat", "alu", "tole"})) return {0.38f, 1.0f};
  if (contains_any(text, {"fabric", "velvet", "nhung", "carpet", "tham", "curtain", "rem", "vai", "cloth", "felt",
                          "grass", "co nhan tao", "concrete", "be tong", "brick", "gach", "stone", "da "}))
    return {0.92f, 0.0f};
  if (contains_any(text, {"wood", "go ", "plywood", "van go", "parquet"})) return {0.6f, 0.0f};
  if (has_word(words, {"go"})) return {0.6f, 0.0f};
  if (contains_any(text, {"gloss", "bong", "piano", "lacquer", "dance floor", "marley", "vinyl", "epoxy"}))
    return {0.22f, 0.0f};
  if (contains_any(text, {"plastic", "nhua", "rubber", "cao su"})) return {0.55f, 0.0f};
  if (contains_any(text, {"floor", "san", "stage", "deck"})) return {0.35f, 0.0f};
  if (textured) return {0.7f, 0.0f};
  const float r = static_cast<float>(colour & 0xFF), g = static_cast<float>((colour >> 8) & 0xFF),
              b = static_cast<float>((colour >> 16) & 0xFF);
  // Only untextured materials with no keyword match get here. The weighted brightness uses the
  // stored sRGB bytes, not linear light: grey 30 gives 0.118 and counts as dark, grey 31 gives
  // 0.122 and does not.
  if ((0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f < 0.12f) return {0.42f, 0.0f};
  return {0.7f, 0.0f};
}

MaterialTablePlan plan_material_table(const skp::SkpModel& model, const OpacityOverride& opacity) {
  MaterialTablePlan plan;
  const glm::vec3 front = linear(model.front_color), back = linear(model.back_color);
  const auto n = static_cast<std::uint32_t>(model.materials.size());

  MaterialPlan unpainted;
  unpainted.material.color = glm::vec4(front, 1.0f);
  unpainted.material.params = glm::vec4(0.0f, 1.0f, 1.0f, 0.0f);
  unpainted.material.params2 = glm::vec4(0.0f, 3.0f, 0.0f, 0.0f);
  unpainted.material.alt = glm::vec4(back, 1.0f);
  plan.slots.push_back(unpainted);

  // Collected apart because the dark slot has to come between the plain slots and the variants.
  std::vector<MaterialPlan> variants;
  variants.reserve(std::size_t{n} * 2);
  for (std::uint32_t v = 0; v < n; ++v) {
    const skp::SkpMaterial& m = model.materials[v];
    std::optional<float> override_value;
    if (opacity) override_value = opacity(v);
    // An override replaces the model's opacity entirely, and everything below (colour alpha,
    // classification, blending) follows the replaced value.
    const float o = override_value ? *override_value : m.opacity;
    MaterialPlan slot;
    const bool textured = m.texture && m.texture->image;
    if (textured) {
      slot.image = m.texture->image;
      // The shape of `params` is: textured flag, reciprocal scale in x and y, alpha flag. A scale
      // of 2 by 4 is stored as 0.5 and 0.25.
      slot.material.params = glm::vec4(1.0f, 1.0f / static_cast<float>(m.texture->scale.x),
                                       1.0f / static_cast<float>(m.texture->scale.y),
                                       m.texture->image->has_alpha ? 1.0f : 0.0f);
      slot.material.color = glm::vec4(1.0f, 1.0f, 1.0f, o);
    } else {
      slot.material.params = glm::vec4(0.0f, 1.0f, 1.0f, 0.0f);
      slot.material.color = glm::vec4(linear(m.color), o);
    }
    const auto [rough, metal] = classify_material(m.display_name, packed(m.color), textured, o);
    slot.material.params2 = glm::vec4(0.0f, 0.0f, rough, metal);
    slot.material.alt = glm::vec4(0.0f);
    // This limit differs from the 0.95 of classify_material: at opacity 0.97 a slot is blended but
    // still classified by its name.
    slot.blended = o < 0.995f;
    plan.slots.push_back(slot);

    MaterialPlan front_only = slot, back_only = slot;
    // `params2.y` tells the sides apart: 0 for a plain slot, 1 for front only, 2 for back only, 3
    // for unpainted. `alt` then holds the model's default colour for the side the material does
    // not cover.
    front_only.material.params2.y = 1.0f;
    front_only.material.alt = glm::vec4(back, 1.0f);
    back_only.material.params2.y = 2.0f;
    back_only.material.alt = glm::vec4(front, 1.0f);
    variants.push_back(front_only);
    variants.push_back(back_only);
  }

  MaterialPlan dark;
  dark.material.color = glm::vec4(0.09f, 0.09f, 0.10f, 1.0f);
  dark.material.params = glm::vec4(0.0f, 1.0f, 1.0f, 0.0f);
  // With two materials the dark slot is 3 and the variants start at 4. Material index v has its
  // front-only slot at variant_base + 2v and its back-only slot right after, so index 1 has 6 and
  // 7.
  plan.dark_slot = static_cast<std::uint32_t>(plan.slots.size());
  plan.slots.push_back(dark);
  plan.variant_base = static_cast<std::uint32_t>(plan.slots.size());
  plan.slots.insert(plan.slots.end(), variants.begin(), variants.end());
  return plan;
}

std::vector<std::vector<std::uint8_t>> texture_mips(const skp::SkpTexture& image) {
  // A picture without pixels still makes a valid 1 x 1 texture.
  std::uint32_t w = std::max(image.width, 1u), h = std::max(image.height, 1u);
  // The longer side decides the count: 5 x 3 gives floor(log2 5) + 1 = 3 levels, of 5 x 3, 2 x 1
  // and 1 x 1.
  const std::uint32_t levels = static_cast<std::uint32_t>(std::floor(std::log2(std::max({w, h, 1u})))) + 1;
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(levels);
  const std::size_t bytes = std::size_t{w} * h * 4;
  // Surplus bytes are ignored, so level 0 has exactly the size that the resize below is told.
  if (image.rgba.size() >= bytes) {
    out.emplace_back(image.rgba.begin(), image.rgba.begin() + static_cast<std::ptrdiff_t>(bytes));
  } else {
    out.emplace_back(bytes, std::uint8_t{0});  // transparent black of the declared size
  }
  for (std::uint32_t k = 1; k < levels; ++k) {
    const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    // Every channel filtered on its stored bytes, alpha included.
    std::vector<std::uint8_t> next = picture::resize(out.back(), w, h, nw, nh, picture::Light::kBytes);
    out.push_back(std::move(next));
    w = nw;
    h = nh;
  }
  return out;
}

}  // namespace tarnis::render
