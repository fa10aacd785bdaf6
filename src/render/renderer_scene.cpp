// The model on the GPU: the scene upload, live edits of placed objects, the
// per-view culling, and the draws of the model's faces and edges in the main
// pass (the material table with its texture cache is material_table.hpp).

#include <chrono>
#include <cstdint>

#include <glm/trigonometric.hpp>

#include "render/frame_values.hpp"
#include "render/renderer.hpp"
#include "scene/scene.hpp"
#include "skp/model.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

// Takes a prepared scene to the GPU in stages, then culls and draws it for each view. Staging
// moves the CPU lists into a separate SceneGpu, the upload steps make its buffers piece by piece,
// and the commit finishes any remaining pieces and replaces scene_, so the earlier scene stays
// drawable until then. Edits change the CPU records in scene_ and clear cull_valid; the next cull
// writes the visible records into the one instance buffer, with the batch ranges that drawing
// reads. A view therefore has to be culled before it is drawn, with no other view culled in
// between.
std::shared_ptr<gpu::Buffer> filled_buffer(std::string_view label, std::span<const std::byte> bytes,
                                           std::uint32_t usage = 0) {
  return gpu::Buffer::create(label, bytes.size(), bytes, usage);
}

}  // namespace

// ---- scene upload ----

void Renderer::create_geometry_buffers(std::vector<std::byte>& vertices, std::vector<std::byte>& indices,
                                       std::vector<GeometryChunk>& chunks) {
  if (vertices.empty()) return;
  GeometryChunk chunk;
  chunk.vertices = filled_buffer("vertices", vertices);
  // A chunk without indices is still appended, so the chunk numbers held by the draws keep their
  // meaning; draw_scene passes over it.
  if (!indices.empty()) chunk.indices = filled_buffer("indices", indices);
  chunks.push_back(std::move(chunk));
  vertices.clear();
  indices.clear();
}

void Renderer::upload_scene(const scene::Scene& scene) {
  const auto start = std::chrono::steady_clock::now();
  // The blended flag of every slot (std::vector<bool> has no contiguous storage).
  const std::vector<MaterialSlot>& materials = materials_->slots();
  // The extra element keeps the allocation above zero for an empty table; the span made from it
  // leaves that element out.
  const std::unique_ptr<bool[]> blended(new bool[materials.size() + 1]);
  for (std::size_t i = 0; i < materials.size(); ++i) blended[i] = materials[i].blended;
  stage_scene_upload(prepare_scene(
      scene, {std::span<const bool>(blended.get(), materials.size()), materials_->variant_base(), materials_->inherit_slot()}));
  // With this budget the loop runs through every piece in one call, so the commit below finds none
  // left to make.
  scene_upload_step(SIZE_MAX);
  commit_scene_upload(scene);
  util::logger("tarnis::render")
      ->debug("scene uploaded in {:.1f} ms: {} chunks, {} objects, {} draws",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
              scene_->chunks.size(), scene_->instances.size(), scene_->draws.size());
}

// Fills staged_scene_ without touching scene_ or making a buffer; a scene staged earlier and not
// yet committed is dropped. What the commit may still need, such as the placements and edges,
// stays in `prepared`.
void Renderer::stage_scene_upload(PreparedScene prepared) {
  staged_scene_.emplace();
  StagedScene& st = *staged_scene_;
  st.prepared = std::move(prepared);
  SceneLists& lists = st.prepared.lists;
  SceneGpu& g = st.gpu;
  g.instances = std::move(lists.instances);
  g.spheres = std::move(lists.spheres);
  g.groups = std::move(lists.groups);
  g.batches = std::move(lists.batches);
  g.batch_instances = std::move(lists.batch_instances);
  g.draws = std::move(lists.draws);
  g.instance_of_slot = std::move(lists.instance_of_slot);
  g.slot_of_instance = std::move(lists.slot_of_instance);
  g.screen_ranges = st.prepared.screens.ranges;
  // The total is kept here because scene_upload_step empties the screen geometry once its buffers
  // are made, while picking still needs the count.
  g.screen_index_total = static_cast<std::uint32_t>(st.prepared.screens.indices.size());
}

// Returns true once every piece has been made, and false both when pieces remain and when nothing
// is staged. next_piece carries the position from one call to the next.
bool Renderer::scene_upload_step(std::size_t byte_budget) {
  if (!staged_scene_) return false;
  StagedScene& st = *staged_scene_;
  PreparedScene& p = st.prepared;
  SceneGpu& g = st.gpu;
  const std::size_t chunks = p.chunk_vertices.size();
  // Pieces: every chunk, then the instance records, then the screen meshes.
  const std::size_t pieces = chunks + 2;
  std::size_t spent = 0;
  // The budget is checked between pieces, so a call makes at least one remaining piece and can
  // overshoot. With a budget of 100 and chunks of 60 bytes, the count goes to 61, then 122, and
  // the call stops after two chunks.
  while (st.next_piece < pieces && (spent == 0 || spent < byte_budget)) {
    const std::size_t k = st.next_piece++;
    if (k < chunks) {
      std::vector<std::byte> vertices = std::move(p.chunk_vertices[k]);
      std::vector<std::byte> indices = std::move(p.chunk_indices[k]);
      // Counted before the buffers are made, because create_geometry_buffers clears both vectors.
      // The added 1 makes an empty piece count too, so `spent == 0` holds only before the first
      // piece.
      spent += vertices.size() + indices.size() + 1;
      create_geometry_buffers(vertices, indices, g.chunks);
    } else if (k == chunks) {
      if (!g.instances.empty()) {
        // Writable because cull_scene later overwrites it with the packed visible records. A scene
        // without instances gets no buffer, and culling and drawing then return early.
        g.instance_buffer = filled_buffer("instances", gpu::bytes_of(g.instances), gpu::Buffer::kWritable);
      }
      spent += g.instances.size() * sizeof(ObjectInstance) + 1;
    } else {
      const ScreenGeometry& screens = p.screens;
      if (!screens.indices.empty()) {
        g.screen_vertices = filled_buffer("screen_v", gpu::bytes_of(screens.vertices));
        g.screen_indices = filled_buffer("screen_i", gpu::bytes_of(screens.indices));
      }
      spent += screens.vertices.size() * sizeof(scene::ScreenVertex) + screens.indices.size() * 4 + 1;
      p.screens = {};
    }
  }
  return st.next_piece >= pieces;
}

// Does nothing when no scene is staged, leaving scene_ as it is. `scene` is read only if the draw
// lists have to be made again, and should be the one the staged lists were prepared from.
void Renderer::commit_scene_upload(const scene::Scene& scene) {
  if (!staged_scene_) return;
  scene_upload_step(SIZE_MAX);
  StagedScene st = std::move(*staged_scene_);
  staged_scene_.reset();
  SceneGpu& gpu_scene = st.gpu;

  // A draw list made for another material table (the model's materials
  // changed after the scene was prepared) is made again for this one; the
  // placements' records do not depend on the table.
  const std::vector<MaterialSlot>& materials = materials_->slots();
  const std::unique_ptr<bool[]> blended(new bool[materials.size() + 1]);
  for (std::size_t i = 0; i < materials.size(); ++i) blended[i] = materials[i].blended;
  const MaterialTableView table{std::span<const bool>(blended.get(), materials.size()), materials_->variant_base(),
                                materials_->inherit_slot()};
  if (!st.prepared.made_for(table)) {
    // Instances and both slot maps stay as staged, since the instance buffer has already been
    // filled in that order.
    SceneLists lists = scene_lists(scene, st.prepared.placements, st.prepared.edges, table);
    gpu_scene.groups = std::move(lists.groups);
    gpu_scene.batches = std::move(lists.batches);
    gpu_scene.batch_instances = std::move(lists.batch_instances);
    gpu_scene.draws = std::move(lists.draws);
  }

  const std::size_t slots = gpu_scene.instances.size();
  gpu_scene.visible_slots.resize(slots);
  // Until the first cull the buffer holds every record in slot order, so packed position and slot
  // agree: three instances give 0, 1, 2. picked_instance reads its ids through this table.
  for (std::size_t s = 0; s < slots; ++s) gpu_scene.visible_slots[s] = static_cast<std::uint32_t>(s);
  gpu_scene.objects_drawn = slots;
  gpu_scene.draw_count = gpu_scene.draws.size();
  gpu_scene.triangle_count = st.prepared.triangle_count;
  // cull_key_ belongs to the renderer and outlives the scene, so an unmoved camera would otherwise
  // match the old key and skip culling the new scene.
  gpu_scene.cull_valid = false;
  scene_.reset();
  // The edit list lives in SceneGpu, so an edit under way ends here and has to be begun again on
  // the new scene.
  scene_ = std::move(gpu_scene);
  scene_box_ = {st.prepared.bounds_min, st.prepared.bounds_max};
  // The spot cells are laid out over scene_box_, which has just changed.
  lights_->mark_spot_cells_stale();
  edit_refusal_logged_ = false;
}

// ---- instance edits ----

void Renderer::begin_instance_edit(std::span<const std::uint32_t> mesh_instances) {
  if (!scene_) return;
  scene_->edits = collect_edit_instances(mesh_instances, scene_->slot_of_instance, scene_->instances, scene_->spheres);
  // Allows one refusal warning for each edit, however many times the transform is then called.
  edit_refusal_logged_ = false;
}

void Renderer::transform_edit_instances(const glm::mat4& t) {
  if (!scene_ || scene_->edits.empty()) return;
  const std::size_t refused = transform_edits(t, scene_->edits, scene_->instances, scene_->spheres);
  if (refused > 0 && !edit_refusal_logged_) {
    edit_refusal_logged_ = true;
    util::logger("tarnis::render")
        ->warn("the move would flatten {} of {} edited objects; they keep their last good placement", refused,
               scene_->edits.size());
  }
  // Only the CPU records have moved so far; clearing the flag makes the next cull_scene repack and
  // write them even if the camera stands still.
  scene_->cull_valid = false;
}

// ---- culling ----

void Renderer::cull_scene(const project::Camera& camera, std::uint32_t width, std::uint32_t height) {
  if (!scene_ || !scene_->instance_buffer) return;
  const glm::mat4 vp = camera.view_proj(static_cast<float>(width) / static_cast<float>(height));
  const CullKey key = CullKey::of(vp, settings_.cull_px, height);
  // One key serves all views, as they share the instance buffer. Culling views A, A, B, A does the
  // work three times: only the second A is skipped.
  if (scene_->cull_valid && key.same_bits(cull_key_)) return;
  cull_key_ = key;
  scene_->cull_valid = true;

  CullInputs in;
  in.view_proj = vp;
  in.eye = camera.eye();
  in.fov_y = glm::radians(camera.fov_y_deg);
  in.height = height;
  in.cull_px = settings_.cull_px;
  cull_instances(in, scene_->spheres, scene_->instances, scene_->groups, scene_->batches, cull_result_);
  // These ranges and visible_slots describe the packed records written below, so all three must
  // change together, or draws and picked ids would refer to the wrong objects.
  scene_->batch_instances = cull_result_.batches;
  scene_->visible_slots = cull_result_.visible;
  scene_->objects_drawn = cull_result_.visible.size();
  if (!cull_result_.packed.empty()) scene_->instance_buffer->write(0, gpu::bytes_of(cull_result_.packed));
}

// ---- drawing the model ----

void Renderer::draw_scene(bool blended, FacePass faces) {
  if (!scene_ || !scene_->instance_buffer) return;
  const SceneGpu& sg = *scene_;
  const std::vector<MaterialSlot>& materials = materials_->slots();
  // The SketchUp view shows edges even when the setting is off.
  const bool edges = settings_.edges || settings_.view == project::ViewMode::SketchUp;
  const gpu::Pipeline* current = nullptr;
  std::optional<DrawKind> kind;
  std::optional<std::uint32_t> slot, chunk;
  for (const SceneDraw& d : sg.draws) {
    // One call draws either the blended faces or everything else; edges go with the opaque faces.
    if ((d.kind == DrawKind::Blended) != blended) continue;
    if (d.kind == DrawKind::Edges && (!edges || faces == FacePass::DepthOnly)) continue;
    if (d.chunk >= sg.chunks.size() || d.batch >= sg.batch_instances.size()) continue;
    const InstanceRange range = sg.batch_instances[d.batch];
    if (range.count == 0) continue;
    const GeometryChunk& geometry = sg.chunks[d.chunk];
    if (!geometry.indices) continue;
    bool rebind_buffers = false;
    if (kind != d.kind) {
      // The face pass changes the pipeline only for the two opaque kinds; blended faces and edges
      // have one each.
      const PipelineId two_sided = faces == FacePass::DepthOnly    ? PipelineId::DepthTwoSided
                                   : faces == FacePass::AfterDepth ? PipelineId::TwoSidedAfterDepth
                                                                   : PipelineId::TwoSided;
      const PipelineId front_only = faces == FacePass::DepthOnly    ? PipelineId::DepthFrontOnly
                                    : faces == FacePass::AfterDepth ? PipelineId::FrontOnlyAfterDepth
                                                                    : PipelineId::FrontOnly;
      const PipelineId id = d.kind == DrawKind::TwoSided    ? two_sided
                            : d.kind == DrawKind::FrontOnly ? front_only
                            : d.kind == DrawKind::Blended   ? PipelineId::Blended
                                                            : PipelineId::Edges;
      current = pipeline(id).get();
      if (current == nullptr) continue;
      current->bind();
      kind = d.kind;
      // Vertex buffers belong to each pipeline's vertex array.
      current->set_vertex_buffer(1, *sg.instance_buffer);
      rebind_buffers = true;
    }
    // A slot past the table draws with slot 0.
    const std::uint32_t material = d.slot < materials.size() ? d.slot : 0;
    if (slot != material) {
      // With an empty table even slot 0 is out of range, so no bind group is applied.
      if (material < materials.size() && materials[material].bind_group) materials[material].bind_group->apply();
      slot = material;
    }
    if (rebind_buffers || chunk != d.chunk) {
      current->set_vertex_buffer(0, *geometry.vertices);
      current->set_index_buffer(*geometry.indices);
      chunk = d.chunk;
    }
    // range.first is a position in the packed instance buffer: a range with first 40 and count 3
    // draws records 40 to 42.
    current->draw_indexed(d.count, range.count, d.first, static_cast<std::int32_t>(d.base_vertex), range.first);
  }
}

}  // namespace tarnis::render
