/*
 * Makes the GPU side of the material table from a plan computed on the CPU, one bind group per
 * slot. An upload first drops back to the single grey slot, which also ensures that the white
 * texture exists, then builds the new table aside and puts it in place when it is complete. Model
 * textures go through a cache, so slots that share a picture share one texture, and later uploads
 * find it again until the cache is cleared.
 */
#include "render/material_table.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "util/log.hpp"

namespace tarnis::render {

MaterialTable::MaterialTable(Resources resources) : res_(std::move(resources)) { reset_materials(); }

std::shared_ptr<gpu::Texture> MaterialTable::white_texture() {
  auto white = gpu::Texture::create("white", {gpu::TextureKind::D2, gpu::Format::SRGB8_A8, 1, 1, 1, 1, 1});
  const std::array<std::uint8_t, 4> texel = {255, 255, 255, 255};
  white->write(0, 0, 0, 0, 1, 1, 1, std::as_bytes(std::span(texel)));
  return white;
}

// The binding numbers 0, 1 and 2 must agree with the layout in `res_`. The buffer is made anew on
// each call, so no two slots share uniforms.
util::Result<std::shared_ptr<gpu::BindGroup>> MaterialTable::material_bind_group(const Material& material,
                                                                                 std::shared_ptr<gpu::Texture> view) {
  auto buffer = gpu::Buffer::create("material", sizeof(Material), gpu::bytes_of(material), gpu::Buffer::kWritable);
  return gpu::BindGroup::create("material_bg", res_.layout,
                                {{.binding = 0, .buffer = std::move(buffer)},
                                 {.binding = 1, .texture = std::move(view)},
                                 {.binding = 2, .sampler = res_.sampler}});
}

void MaterialTable::reset_materials() {
  if (!white_) white_ = white_texture();
  Material grey;
  grey.color = glm::vec4(0.55f, 0.55f, 0.55f, 1.0f);
  grey.params = glm::vec4(0.0f, 1.0f, 1.0f, 0.0f);
  auto bg = material_bind_group(grey, white_);
  materials_.clear();
  if (bg) {
    materials_.push_back(MaterialSlot{bg.value(), false});
  } else {
    util::logger("tarnis::render")->error("default material: {}", bg.error().text());
  }
  inherit_slot_ = 0;
}

std::shared_ptr<gpu::Texture> MaterialTable::material_texture(const std::shared_ptr<const skp::SkpTexture>& image) {
  // The lookup goes by address, not by content: equal pictures held in two objects get two
  // textures.
  if (const auto it = texture_cache_.find(image.get()); it != texture_cache_.end()) return it->second.texture;
  const std::vector<std::vector<std::uint8_t>> levels = texture_mips(*image);
  // Raised to at least 1 exactly as texture_mips does, so the texture's size fits the bytes of
  // level 0.
  const std::uint32_t w = std::max(image->width, 1u), h = std::max(image->height, 1u);
  auto texture = gpu::Texture::create(
      "material_tex",
      {gpu::TextureKind::D2, gpu::Format::SRGB8_A8, w, h, 1, static_cast<std::uint32_t>(levels.size()), 1});
  for (std::uint32_t k = 0; k < levels.size(); ++k) {
    texture->write(k, 0, 0, 0, texture->level_width(k), texture->level_height(k), 1, std::as_bytes(std::span(levels[k])));
  }
  texture_cache_[image.get()] = CachedTexture{image, texture};
  return texture;
}

void MaterialTable::upload_materials(const skp::SkpModel& model, const OpacityOverride& opacity) {
  reset_materials();  // also makes white_ once, shared by every untextured slot of every upload
  const MaterialTablePlan plan = plan_material_table(model, opacity);
  std::vector<MaterialSlot> table;
  table.reserve(plan.slots.size());
  for (std::size_t i = 0; i < plan.slots.size(); ++i) {
    const MaterialPlan& p = plan.slots[i];
    std::shared_ptr<gpu::Texture> view = p.image ? material_texture(p.image) : white_;
    auto bg = material_bind_group(p.material, std::move(view));
    if (!bg) {
      util::logger("tarnis::render")->error("material slot {}: {}", i, bg.error().text());
      if (!materials_.empty()) table.push_back(materials_.front());
      continue;
    }
    if (i == plan.dark_slot) dark_material_ = bg.value()->resource(0)->buffer;
    table.push_back(MaterialSlot{bg.value(), p.blended});
  }
  // Replaced only now, because a slot that fails in the loop borrows the grey slot from the old
  // table.
  materials_ = std::move(table);
  variant_base_ = plan.variant_base;
}

}  // namespace tarnis::render
