#pragma once
// The model's materials on the GPU, one table per renderer: a bind group per
// slot over its uniforms and texture, the white texture of the untextured
// slots, and the cache of model textures with their mip chains. What each
// slot holds is planned on the CPU (materials.hpp); this object makes the
// GPU objects and keeps them. Callers reach it through
// Renderer::materials() for the uploads; the renderer binds the slots while
// it draws the model.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "render/gpu.hpp"
#include "render/materials.hpp"
#include "render/records.hpp"
#include "skp/model.hpp"
#include "util/result.hpp"

namespace tarnis::render {

// One entry of the material table.
struct MaterialSlot {
  std::shared_ptr<gpu::BindGroup> bind_group;
  bool blended = false;
};

class MaterialTable {
 public:
  // What the slots bind with: the material group's layout and the sampler
  // of their textures.
  struct Resources {
    std::shared_ptr<const gpu::BindGroupLayout> layout;
    std::shared_ptr<gpu::Sampler> sampler;
  };
  // A table of the one grey slot.
  explicit MaterialTable(Resources resources);

  // Rebuilds the table from the model's materials, with the project's
  // opacity override by material index.
  void upload_materials(const skp::SkpModel& model, const OpacityOverride& opacity);
  // The table becomes the one grey slot.
  void reset_materials();
  // Forgets every cached model texture (a new model's textures are then
  // uploaded afresh); the current table keeps the ones it uses alive.
  void clear_texture_cache() { texture_cache_.clear(); }
  std::size_t texture_cache_size() const { return texture_cache_.size(); }

  const std::vector<MaterialSlot>& slots() const { return materials_; }
  std::uint32_t variant_base() const { return variant_base_; }
  std::uint32_t inherit_slot() const { return inherit_slot_; }

  // A new 1 x 1 white sRGB texture "white".
  static std::shared_ptr<gpu::Texture> white_texture();

 private:
  friend struct RendererTestAccess;

  // A material's uniform buffer "material" and its bind group "material_bg".
  util::Result<std::shared_ptr<gpu::BindGroup>> material_bind_group(const Material& material,
                                                                    std::shared_ptr<gpu::Texture> view);
  // A model texture with its mip chain, from the cache or made now.
  std::shared_ptr<gpu::Texture> material_texture(const std::shared_ptr<const skp::SkpTexture>& image);

  Resources res_;
  std::vector<MaterialSlot> materials_;
  std::shared_ptr<gpu::Texture> white_;
  std::uint32_t variant_base_ = 1;
  std::uint32_t inherit_slot_ = 0;
  std::shared_ptr<gpu::Buffer> dark_material_;
  // Model textures by the identity of the decoded picture, which each entry
  // keeps alive so that the key stays valid.
  struct CachedTexture {
    std::shared_ptr<const skp::SkpTexture> image;
    std::shared_ptr<gpu::Texture> texture;
  };
  std::map<const skp::SkpTexture*, CachedTexture> texture_cache_;
};

}  // namespace tarnis::render
