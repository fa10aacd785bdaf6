#pragma once
// The model's materials as the renderer's material table: what each slot
// holds, the roughness and metalness guessed from a material's name, and the
// mip chain of a model texture. CPU only; the renderer makes the GPU objects.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "render/records.hpp"
#include "skp/model.hpp"

namespace tarnis::render {

// An sRGB byte as a linear value.
float srgb_byte_to_linear(std::uint8_t byte);

// Roughness and metalness for a material: `colour` packs the sRGB bytes as
// R | G << 8 | B << 16.
std::pair<float, float> classify_material(std::string_view name, std::uint32_t colour, bool textured, float opacity);

// A material's opacity as the project overrides it, by material index.
using OpacityOverride = std::function<std::optional<float>(std::uint32_t)>;

// One slot of the table before it reaches the GPU.
struct MaterialPlan {
  Material material;
  std::shared_ptr<const skp::SkpTexture> image;  // null: the white texture
  bool blended = false;
};

// The whole table for a model of N materials: slot 0 (unpainted faces),
// slots 1..N, the dark material N + 1, then the front-only and back-only
// variants of every material from `variant_base` = N + 2 on.
struct MaterialTablePlan {
  std::vector<MaterialPlan> slots;
  std::uint32_t variant_base = 2;
  std::uint32_t dark_slot = 1;
};
MaterialTablePlan plan_material_table(const skp::SkpModel& model, const OpacityOverride& opacity);

// Every level of a model texture, level 0 first (w x h x 4 bytes; zero bytes
// when the picture holds fewer), each next level the previous one halved
// with a triangle filter, down to 1 x 1.
std::vector<std::vector<std::uint8_t>> texture_mips(const skp::SkpTexture& image);

}  // namespace tarnis::render
