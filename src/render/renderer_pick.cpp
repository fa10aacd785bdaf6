// Picking: one pixel of a view drawn again into a 1 x 1 target where every
// pickable object, LED-screen triangle and light body writes its identifier
// and its depth, then read back at once (the call waits for the GPU). Only
// opaque model faces, the screens and the light bodies can be picked: glass,
// edge lines, the audience and the floor are not drawn here. A body stands
// for a fixture whose model parts the show may have hidden, so a click on a
// moving head still finds its object.

#include <cstring>

#include "render/renderer.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

std::shared_ptr<gpu::Texture> pick_texture(gpu::Format format) {
  return gpu::Texture::create("pick", {gpu::TextureKind::D2, format, 1, 1, 1, 1, 1});
}

template <typename T>
T first_texel(const gpu::Texture& texture) {
  const std::vector<std::byte> bytes = texture.read(0);
  T value{};
  if (bytes.size() >= sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

}  // namespace

std::optional<PickHit> Renderer::pick(const project::Camera& camera, std::uint32_t w, std::uint32_t h,
                                      std::uint32_t x, std::uint32_t y) {
  if (!scene_ || x >= w || y >= h) return std::nullopt;
  const glm::mat4 view_proj = camera.view_proj(static_cast<float>(w) / static_cast<float>(h));
  // A camera that is not finite sees nothing; culling with it would only
  // spoil the cache.
  if (!finite_matrix(view_proj)) return PickHit{};
  const gpu::ClipState interface_clip = gpu::clip_state();
  // Other views (NDI, phone viewers) may have been culled since this
  // camera's frame: ids must index what this camera sees.
  cull_scene(camera, w, h);

  const glm::mat4 m = pick_matrix(view_proj, w, h, x, y);
  frame_buffer_->write(0, gpu::bytes_of(m));

  const auto ids = pick_texture(gpu::Format::R32UI);
  const auto depth_colour = pick_texture(gpu::Format::R32F);
  const auto depth = pick_texture(gpu::Format::Depth32F);
  auto made = gpu::RenderPass::create("pick", {{.texture = ids}, {.texture = depth_colour}},
                                      gpu::DepthAttachment{.texture = depth});
  if (!made) {
    util::logger("tarnis::render")->error("pick targets: {}", made.error().text());
    return std::nullopt;
  }
  const gpu::RenderPass& pass = *made.value();
  pass.begin();
  lights_->frame_bg()->apply();

  const SceneGpu& sg = *scene_;
  const auto objects = pipeline(PipelineId::Pick);
  if (objects && sg.instance_buffer) {
    objects->bind();
    objects->set_vertex_buffer(1, *sg.instance_buffer);
    std::optional<std::uint32_t> chunk;
    for (const SceneDraw& d : sg.draws) {
      // Blended materials and edge lines cannot be picked.
      if (d.kind != DrawKind::TwoSided && d.kind != DrawKind::FrontOnly) continue;
      if (d.chunk >= sg.chunks.size() || d.batch >= sg.batch_instances.size()) continue;
      const GeometryChunk& geometry = sg.chunks[d.chunk];
      if (!geometry.indices) continue;
      if (chunk != d.chunk) {
        objects->set_vertex_buffer(0, *geometry.vertices);
        objects->set_index_buffer(*geometry.indices);
        chunk = d.chunk;
      }
      const InstanceRange range = sg.batch_instances[d.batch];
      if (range.count == 0) continue;
      objects->draw_indexed(d.count, range.count, d.first, static_cast<std::int32_t>(d.base_vertex), range.first);
    }
  }
  const auto screens = pipeline(PipelineId::PickScreen);
  if (screens && sg.screen_vertices && sg.screen_indices && sg.screen_index_total > 0) {
    screens->bind();
    screens->set_vertex_buffer(0, *sg.screen_vertices);
    screens->set_index_buffer(*sg.screen_indices);
    screens->draw_indexed(sg.screen_index_total, 1, 0, 0, 0);
  }
  lights_->draw_fixtures(pipeline(PipelineId::PickFixture));
  pass.end();

  const PickHit hit{first_texel<std::uint32_t>(*ids), first_texel<float>(*depth_colour)};
  gpu::restore_clip_state(interface_clip);
  return hit;
}

std::optional<std::uint32_t> Renderer::picked_instance(std::uint32_t id) const {
  // Ids come back from the GPU: anything may arrive, so every table index is
  // checked.
  if (!scene_ || id == 0 || (id & (kPickScreenBit | kPickFixtureBit)) != 0) return std::nullopt;
  const std::uint32_t packed = id - 1;
  if (packed >= scene_->visible_slots.size()) return std::nullopt;
  const std::uint32_t slot = scene_->visible_slots[packed];
  if (slot >= scene_->instance_of_slot.size()) return std::nullopt;
  return scene_->instance_of_slot[slot];
}

std::optional<std::uint32_t> Renderer::picked_fixture(std::uint32_t id) const {
  if ((id & kPickScreenBit) != 0 || (id & kPickFixtureBit) == 0) return std::nullopt;
  return lights_->fixture_of_body(id & ~kPickFixtureBit);
}

}  // namespace tarnis::render
