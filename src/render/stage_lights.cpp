// The show's lights reaching the GPU: spots, beams, lasers, particles, light
// bodies and the fixtures' shadow cubes. Every list is replaced each frame
// with one buffer write; the buffers grow in powers of two with floors so
// that a running show rarely makes them again.

#include "render/stage_lights.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

#include "render/frame_values.hpp"
#include "render/meshes.hpp"
#include "render/spot_cells.hpp"
#include "render/textures.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

// Smallest capacities, in records.
constexpr std::uint64_t kBeamFloor = 64;
constexpr std::uint64_t kLaserFloor = 256;
constexpr std::uint64_t kParticleFloor = 1024;
constexpr std::uint64_t kFixtureFloor = 64;

constexpr std::uint32_t kShadowTile = 48;
constexpr std::uint32_t kMaxShadowWidth = 4096;
constexpr std::uint32_t kMaxShadowHeight = 8192;
// Higher mesh codes are counted under this one.
constexpr std::uint8_t kLastMeshCode = 7;
// About 1 m cells over the sample stage with its audience floor, sorted out
// in a few milliseconds.
constexpr std::uint32_t kSpotCells = 32768;

// Makes `buffer` again when it holds fewer than `count` records: the new
// capacity is the next power of two of `count`, at least `floor`. Sizes are
// computed in 64 bits so that a huge list cannot wrap them.
void ensure_capacity(std::shared_ptr<gpu::Buffer>& buffer, std::string_view label, std::uint64_t stride,
                     std::uint64_t floor, std::uint64_t count) {
  // A buffer that is large enough is kept, so capacity never shrinks. With a floor of 64, a count
  // of 100 makes room for 128 records. Old contents are not carried over, so the caller has to
  // write its whole list afterwards.
  if (buffer && buffer->size() / stride >= count) return;
  const std::uint64_t records = std::max(std::bit_ceil(count), floor);
  buffer = gpu::Buffer::create(label, static_cast<std::size_t>(records * stride), {}, gpu::Buffer::kWritable);
}

template <typename T>
void upload_records(std::shared_ptr<gpu::Buffer>& buffer, std::string_view label, std::uint64_t floor,
                    std::span<const T> records) {
  ensure_capacity(buffer, label, sizeof(T), floor, records.size());
  buffer->write(0, std::as_bytes(records));
}

using Clock = std::chrono::steady_clock;

}  // namespace

// The order of the steps matters: the bind group made here takes the shadow, gobo and cell
// textures, the samplers and the spots buffer, so all of them must exist first. The two times are
// added to, not set, and grow by next to nothing when the process has already computed the images.
util::Result<std::unique_ptr<StageLights>> StageLights::new_(const gpu::Device& device, Resources resources,
                                                             std::chrono::nanoseconds& gobo_time,
                                                             std::chrono::nanoseconds& haze_time) {
  std::unique_ptr<StageLights> lights(new StageLights());
  StageLights& L = *lights;
  L.res_ = std::move(resources);

  // Until the first shadow maps, nothing blocks any light.
  const float far = 150.0f;
  // A single texel at distance 150 stands in for the maps, because the frame group needs a texture
  // at that binding.
  L.shadow_maps_ = create_shadow_texture(1, 1, std::span<const float>(&far, 1));

  // Gobo wheel.
  {
    // Fixed formulas give the same bytes every time: computed once per
    // process, so a renderer built again only uploads them.
    const Clock::time_point t0 = Clock::now();
    static const std::vector<textures::MipChain> chains =
        textures::gobo_images(kGoboSize, kGoboSupersampling, 0, textures::kGoboTypes);
    gobo_time += Clock::now() - t0;
    // The first chain decides the level count for the whole array, so every other chain needs at
    // least as many levels.
    const auto levels = static_cast<std::uint32_t>(chains.front().size());
    L.gobos_ = gpu::Texture::create("gobos", {gpu::TextureKind::D2Array, gpu::Format::R8, kGoboSize, kGoboSize,
                                              static_cast<std::uint32_t>(chains.size()), levels, 1});
    for (std::size_t layer = 0; layer < chains.size(); ++layer) {
      for (std::uint32_t level = 0; level < levels; ++level) {
        // Each level halves the side, down to 1: a side of 256 would be 32 at level 3.
        const std::uint32_t side = std::max(kGoboSize >> level, 1u);
        L.gobos_->write(level, 0, 0, static_cast<std::uint32_t>(layer), side, side, 1,
                        std::as_bytes(std::span(chains[layer][level])));
      }
    }
  }

  // Haze clouds.
  {
    const Clock::time_point t0 = Clock::now();
    static const std::vector<std::uint8_t> volume = textures::haze_noise();
    haze_time += Clock::now() - t0;
    constexpr auto kSide = static_cast<std::uint32_t>(textures::kHazeSide);
    L.haze_noise_ =
        gpu::Texture::create("haze_noise", {gpu::TextureKind::D3, gpu::Format::R8, kSide, kSide, kSide, 1, 1});
    L.haze_noise_->write(0, 0, 0, 0, kSide, kSide, kSide, std::as_bytes(std::span(volume)));
  }

  // Their samplers.
  using gpu::Filter;
  using gpu::Wrap;
  L.gobo_samp_ = gpu::Sampler::create(
      "gobo_samp", {Wrap::ClampToEdge, Filter::Linear, Filter::Linear, Filter::Linear, 0.0f, 32.0f, 1.0f}, device);
  L.noise_samp_ = gpu::Sampler::create(
      "noise_samp", {Wrap::Repeat, Filter::Linear, Filter::Linear, Filter::Nearest, 0.0f, 32.0f, 1.0f}, device);
  // Integer texels are read whole; a filtering sampler would leave the
  // cells incomplete.
  L.cells_samp_ = gpu::Sampler::create(
      "cells_samp", {Wrap::ClampToEdge, Filter::Nearest, Filter::Nearest, Filter::Nearest, 0.0f, 0.0f, 1.0f}, device);
  // One cell fills the binding until update_spot_cells makes a texture of the real size.
  L.spot_cells_ = gpu::Texture::create("spot_cells", {gpu::TextureKind::D3, gpu::Format::RGBA32UI, 1, 1, 1, 1, 1});

  // The spots block and the frame group.
  L.spots_buffer_ = gpu::Buffer::create("spots", sizeof(Spots), {}, gpu::Buffer::kWritable);
  {
    auto bg = L.make_frame_bg(L.shadow_maps_);
    if (!bg) return std::move(bg).error();
    L.frame_bg_ = bg.value();
  }

  // Light bodies: all kinds in one vertex and one index buffer.
  {
    FixtureMesh all;
    for (std::uint32_t code = 0; code < kFixtureMeshCodes; ++code) {
      const FixtureMesh mesh = fixture_mesh(code);
      // Indices are copied unchanged and count from their own mesh's first vertex; the draw adds
      // base_vertex. If the first mesh has 24 vertices, index 0 of the second reads vertex 24 of
      // the shared buffer.
      L.fixture_ranges_[code] = {static_cast<std::uint32_t>(all.vertices.size()),
                                 static_cast<std::uint32_t>(all.indices.size()),
                                 static_cast<std::uint32_t>(mesh.indices.size())};
      all.vertices.insert(all.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
      all.indices.insert(all.indices.end(), mesh.indices.begin(), mesh.indices.end());
    }
    L.fixture_vertices_ =
        gpu::Buffer::create("fixture_v", all.vertices.size() * sizeof(FixtureVertex), gpu::bytes_of(all.vertices), 0);
    L.fixture_indices_ =
        gpu::Buffer::create("fixture_i", all.indices.size() * sizeof(std::uint32_t), gpu::bytes_of(all.indices), 0);
  }

  // The beam cone.
  {
    const ConeMesh cone = beam_cone_mesh();
    L.cone_vertices_ =
        gpu::Buffer::create("cone_v", cone.vertices.size() * sizeof(ConeVertex), gpu::bytes_of(cone.vertices), 0);
    L.cone_indices_ =
        gpu::Buffer::create("cone_i", cone.indices.size() * sizeof(std::uint32_t), gpu::bytes_of(cone.indices), 0);
    L.cone_index_count_ = static_cast<std::uint32_t>(cone.indices.size());
  }
  return lights;
}

std::shared_ptr<gpu::Texture> StageLights::create_shadow_texture(std::uint32_t w, std::uint32_t h,
                                                                 std::span<const float> texels) {
  const std::uint32_t width = std::max(w, 1u), height = std::max(h, 1u);
  auto t = gpu::Texture::create("shadow_maps", {gpu::TextureKind::D2, gpu::Format::R32F, width, height, 1, 1, 1});
  // With fewer texels than the size calls for, the texture is created but not written.
  if (texels.size() >= std::size_t{width} * height) t->write(0, 0, 0, 0, width, height, 1, std::as_bytes(texels));
  return t;
}

// Takes over a new set of spots and beams: fills the spots block, marks the spot cells for
// rebuilding and sums the light the beams bounce back. Call it before update_spot_cells, which
// works from the spots copied here.
void StageLights::upload_lights(std::span<const BeamInstance> beams, std::span<const Spot> spots,
                             const LightScales& scales) {
  light_scales_ = scales;

  Spots block{};
  // Spots past MAX_SPOTS are dropped; unused entries of the block are zero.
  const std::size_t n = std::min<std::size_t>(spots.size(), MAX_SPOTS);
  std::copy_n(spots.begin(), n, block.s.begin());
  spot_count_ = static_cast<std::uint32_t>(n);
  spots_buffer_->write(0, gpu::bytes_of(block));
  // The block came with its cells off; the next software frame builds them.
  spots_.assign(spots.begin(), spots.begin() + static_cast<std::ptrdiff_t>(n));
  spot_cells_stale_ = true;
  spot_cells_on_ = false;

  beam_count_ = static_cast<std::uint32_t>(std::min<std::size_t>(beams.size(), UINT32_MAX));
  if (beams.empty()) {
    // The old beam buffer stays as it is; the count of zero is what keeps it from being drawn.
    bounce_ = {0.0f, 0.0f, 0.0f};
    return;
  }
  // Light a beam throws back onto the set grows with the solid angle of
  // its cone: π sin² of the half angle.
  glm::dvec3 sum(0.0);
  for (const BeamInstance& b : beams) {
    // dir.w is used as the tangent of the half angle, for which sin² = t² / (t² + 1). A tangent of
    // 1 gives a weight of π / 2 = 1.57, and the limit of 3 holds it to 0.9 π.
    const double t = std::clamp(static_cast<double>(b.dir.w), 0.0, 3.0);
    // A beam without a finite angle adds nothing; a single NaN would otherwise spoil the whole
    // sum.
    if (!std::isfinite(b.dir.w)) continue;
    const double weight = std::numbers::pi * t * t / (t * t + 1.0);
    // Negative and non-finite channels count as zero, each on its own, so the beam's other
    // channels still add light.
    const auto positive = [](float c) { return std::isfinite(c) ? std::max(static_cast<double>(c), 0.0) : 0.0; };
    sum += weight * glm::dvec3(positive(b.color.r), positive(b.color.g), positive(b.color.b));
  }
  bounce_ = {static_cast<float>(0.0002 * sum.x), static_cast<float>(0.0002 * sum.y),
             static_cast<float>(0.0002 * sum.z)};
  upload_records(beams_buffer_, "beams", kBeamFloor, beams);
}

void StageLights::upload_lasers(std::span<const LaserInstance> lasers) {
  // Set before the early return, so an empty list stops the drawing while the buffer keeps its
  // last records and its capacity.
  laser_count_ = static_cast<std::uint32_t>(std::min<std::size_t>(lasers.size(), UINT32_MAX));
  if (lasers.empty()) return;
  upload_records(lasers_buffer_, "lasers", kLaserFloor, lasers);
}

void StageLights::upload_particles(std::span<const ParticleInstance> particles) {
  particle_count_ = static_cast<std::uint32_t>(std::min<std::size_t>(particles.size(), UINT32_MAX));
  if (particles.empty()) return;
  upload_records(particles_buffer_, "particles", kParticleFloor, particles);
}

// Sorts the caller's vector in place, by mesh, so that each kind of body becomes one run of
// instances and one draw. Afterwards the caller's order is the instance order, which is also the
// order fixture_of_body counts in.
void StageLights::upload_fixtures(std::vector<FixtureBody>& bodies) {
  // Cleared before the empty check, so that an empty list leaves no ranges to draw and no bodies
  // to look up.
  fixture_instance_ranges_.fill(InstanceRange{});
  fixture_of_body_.clear();
  if (bodies.empty()) return;
  // The stable sort keeps bodies of the same mesh in the order they came.
  std::stable_sort(bodies.begin(), bodies.end(),
                   [](const FixtureBody& a, const FixtureBody& b) { return a.mesh < b.mesh; });
  fixture_block_.resize(bodies.size() * sizeof(FixtureInstance));
  fixture_of_body_.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    fixture_of_body_[i] = bodies[i].fixture;
    // Since the list is sorted, codes from 7 up lie together at its end and can share the last
    // range. Meshes 0, 0, 2, 7, 9 give range 0 two instances from 0, range 2 one from 2, and range
    // 7 two from 3.
    InstanceRange& range = fixture_instance_ranges_[std::min(bodies[i].mesh, kLastMeshCode)];
    if (range.count == 0) range.first = static_cast<std::uint32_t>(i);
    ++range.count;
    // The instances are packed tightly here because a FixtureBody also holds the mesh code and the
    // fixture, which the vertex buffer must not contain.
    std::memcpy(fixture_block_.data() + i * sizeof(FixtureInstance), &bodies[i].instance, sizeof(FixtureInstance));
  }
  ensure_capacity(fixture_inst_buffer_, "fixture_inst", sizeof(FixtureInstance), kFixtureFloor, bodies.size());
  fixture_inst_buffer_->write(0, fixture_block_);
}

// Binds the current members, except for the shadow maps, which are passed in so that a new texture
// can be tried before it is stored. A bind group holds particular textures, so it has to be made
// again whenever the shadow or cell texture is replaced.
util::Result<std::shared_ptr<gpu::BindGroup>> StageLights::make_frame_bg(
    const std::shared_ptr<gpu::Texture>& shadow_maps) const {
  return gpu::BindGroup::create("frame_bg", res_.frame_layout,
                                {{.binding = 0, .buffer = res_.frame_buffer},
                                 {.binding = 1, .buffer = spots_buffer_},
                                 {.binding = 2, .texture = shadow_maps},
                                 {.binding = 3, .texture = gobos_},
                                 {.binding = 4, .sampler = gobo_samp_},
                                 {.binding = 5, .texture = haze_noise_},
                                 {.binding = 6, .sampler = noise_samp_},
                                 {.binding = 7, .texture = spot_cells_},
                                 {.binding = 8, .sampler = cells_samp_}});
}

// Brings the cell grid in line with the latest spots. It does work only when the cells are stale,
// which upload_lights and every call off the software path cause. A changed box or ground alone
// does not trigger a rebuild.
void StageLights::update_spot_cells(bool software_path, const std::optional<std::array<glm::vec3, 2>>& scene_box,
                                    std::optional<float> ground) {
  // Overwrites only the two cell lanes at the end of their offset, leaving the spots alone. The w
  // of the first lane is the switch: 1 turns the cells on, and all zeros turn them off.
  const auto write_lanes = [&](const std::array<glm::vec4, 2>& lanes) {
    spots_buffer_->write(offsetof(Spots, cells_origin), gpu::bytes_of(lanes));
    spot_cells_on_ = lanes[0].w > 0.5f;
  };
  if (!software_path) {
    // Off the software path the shader loops over every spot; the lanes say
    // so once the path changes.
    if (spot_cells_on_) write_lanes({});
    spot_cells_stale_ = true;
    return;
  }
  if (!spot_cells_stale_) return;
  // Cleared before the work, so a failure below is not tried again, or logged again, on every
  // frame.
  spot_cells_stale_ = false;
  // The model's box and, with a floor, the floor around it out to half the
  // box's width and depth on each side (where the audience stands and the
  // camera mostly is). Points outside loop over every spot, as without cells.
  if (!scene_box) {
    write_lanes({});
    return;
  }
  glm::vec3 lo = (*scene_box)[0], hi = (*scene_box)[1];
  if (ground && std::isfinite(*ground)) {
    // A box from -4 to 4 in x is widened by 4 on each side, to -8..8. In z it is only stretched
    // far enough to include the ground.
    const glm::vec2 wide = 0.5f * glm::vec2(hi - lo);
    lo = glm::vec3(glm::vec2(lo) - wide, std::min(lo.z, *ground));
    hi = glm::vec3(glm::vec2(hi) + wide, std::max(hi.z, *ground));
  }
  // The half metre on every side also gives a flat box some thickness; spot_cells returns no cells
  // for a box with an extent of zero.
  const SpotCells cells = spots_.empty() ? SpotCells{} : spot_cells(spots_, lo - 0.5f, hi + 0.5f, kSpotCells);
  if (cells.masks.empty()) {
    write_lanes({});
    return;
  }
  const gpu::TextureDesc& had = spot_cells_->desc();
  // Same-sized grids reuse the texture, which also spares the bind group.
  if (had.width != cells.size.x || had.height != cells.size.y || had.depth_or_layers != cells.size.z) {
    auto texture = gpu::Texture::create(
        "spot_cells", {gpu::TextureKind::D3, gpu::Format::RGBA32UI, cells.size.x, cells.size.y, cells.size.z, 1, 1});
    // make_frame_bg reads the member, so the new texture is swapped in first. The local then holds
    // the old one, ready to be put back if the group cannot be made; frame_bg_ still refers to
    // that old texture.
    std::swap(texture, spot_cells_);
    auto bg = make_frame_bg(shadow_maps_);
    if (!bg) {
      util::logger("tarnis::render")->error("spot cells: {}", bg.error().text());
      spot_cells_ = std::move(texture);
      write_lanes({});
      return;
    }
    frame_bg_ = std::move(bg).value();
  }
  spot_cells_->write(0, 0, 0, 0, cells.size.x, cells.size.y, cells.size.z, std::as_bytes(std::span(cells.masks)));
  // The lanes go last, so the cells are switched on only after the masks and the bound texture
  // match the origin and scale written here.
  write_lanes({glm::vec4(cells.origin, 1.0f), glm::vec4(cells.per_metre, 0.0f)});
}

std::uint32_t StageLights::shadow_atlas_width_limit() const { return std::min(res_.max_side(), kMaxShadowWidth); }

// Replaces the shadow atlas. A null or zero-sized atlas returns to the single far texel with
// shadows off. An atlas that is refused, or whose bind group fails, only clears the present flag:
// the earlier texture, group and tiles per row stay in place, so the frame can still be drawn.
void StageLights::update_shadow_maps(const ShadowAtlas* atlas) {
  const std::uint32_t limit = std::min(res_.max_side(), kMaxShadowHeight);
  const bool none = atlas == nullptr || atlas->width == 0 || atlas->height == 0;
  if (!none) {
    const auto log = util::logger("tarnis::render");
    if (atlas->height > limit || atlas->width > limit) {
      log->warn("shadow maps too big ({}\u00d7{}), shadows off", atlas->width, atlas->height);
      shadow_maps_present_ = false;
      return;
    }
    // The product is taken in 64 bits so that it cannot wrap and match a shorter list by chance.
    if (atlas->texels.size() != std::uint64_t{atlas->width} * atlas->height) {
      log->warn("shadow maps of {}\u00d7{} came with {} texels, shadows off", atlas->width, atlas->height,
                atlas->texels.size());
      shadow_maps_present_ = false;
      return;
    }
  }
  const float far = 150.0f;
  std::shared_ptr<gpu::Texture> texture =
      none ? create_shadow_texture(1, 1, std::span<const float>(&far, 1))
           : create_shadow_texture(atlas->width, atlas->height, atlas->texels);
  // Made before anything is stored, so that the texture and the group change together or not at
  // all.
  auto bg = make_frame_bg(texture);
  if (!bg) {
    util::logger("tarnis::render")->error("shadow maps: {}", bg.error().text());
    shadow_maps_present_ = false;
    return;
  }
  shadow_maps_ = std::move(texture);
  frame_bg_ = std::move(bg).value();
  // An atlas 480 texels wide holds 10 tiles of 48 in a row. The minimum of 1 keeps the value
  // usable as a divisor.
  shadow_tiles_per_row_ = none ? 1 : std::max(atlas->width / kShadowTile, 1u);
  shadow_maps_present_ = !none;
}

// ---- the frame ----

std::optional<std::uint32_t> StageLights::fixture_of_body(std::uint32_t body) const {
  // Body numbers start at 1 and 0 means no body, so body 1 is the first record of the last sorted
  // upload.
  if (body == 0 || body > fixture_of_body_.size()) return std::nullopt;
  return fixture_of_body_[body - 1];
}

// Hands over the values set by the last uploads, so the uploads for a frame belong before this
// call.
void StageLights::frame_inputs(FrameInputs& in) const {
  in.haze = light_scales_.haze;
  in.beam_gain = light_scales_.beam_gain;
  in.surface_gain = light_scales_.surface_gain;
  in.glow_gain = light_scales_.glow_gain;
  in.bounce = glm::vec3(bounce_[0], bounce_[1], bounce_[2]);
  in.spot_count = spot_count_;
  in.shadow_tiles_per_row = shadow_tiles_per_row_;
  in.shadow_maps_present = shadow_maps_present_;
}

// Has to be true before draw_cones is called, since that method dereferences these buffers
// unchecked. With no haze or no beam gain the product is zero and the cones are left out.
bool StageLights::cones_drawn() const {
  return beams_buffer_ && beam_count_ > 0 && cone_vertices_ && cone_indices_ &&
         light_scales_.haze * light_scales_.beam_gain > 0.0f;
}

void StageLights::draw_fixtures(const std::shared_ptr<gpu::Pipeline>& fixture) const {
  if (!fixture || !fixture_inst_buffer_ || !fixture_vertices_ || !fixture_indices_) return;
  // The pipeline and its buffers are bound at the first range that has instances, so a frame
  // without bodies changes no GPU state.
  bool bound = false;
  for (std::size_t code = 0; code < fixture_instance_ranges_.size(); ++code) {
    const InstanceRange& range = fixture_instance_ranges_[code];
    if (range.count == 0) continue;
    if (!bound) {
      fixture->bind();
      fixture->set_vertex_buffer(0, *fixture_vertices_);
      fixture->set_vertex_buffer(1, *fixture_inst_buffer_);
      fixture->set_index_buffer(*fixture_indices_);
      bound = true;
    }
    // The same code picks the mesh and its instances: first_index and base_vertex select the shape
    // in the shared buffers, and range.first the run of sorted instances.
    const DrawRange& mesh = fixture_ranges_[code];
    fixture->draw_indexed(mesh.index_count, range.count, mesh.first_index, static_cast<std::int32_t>(mesh.base_vertex),
                          range.first);
  }
}

// Draws the one shared cone once per beam, with the beam records as per-instance data. It makes no
// checks of its own; cones_drawn must have said yes.
void StageLights::draw_cones(const gpu::Pipeline& beam) const {
  beam.bind();
  beam.set_vertex_buffer(0, *cone_vertices_);
  beam.set_vertex_buffer(1, *beams_buffer_);
  beam.set_index_buffer(*cone_indices_);
  beam.draw_indexed(cone_index_count_, beam_count_, 0, 0, 0);
}

// Reuses the beam records, with six vertices per beam and no mesh buffer. Haze plays no part, so
// glows can be drawn when the cones are not.
void StageLights::draw_glows(const std::shared_ptr<gpu::Pipeline>& glow) const {
  if (!beams_buffer_ || beam_count_ == 0) return;
  if (glow && light_scales_.glow_gain > 0.0f) {
    glow->bind();
    glow->set_vertex_buffer(0, *beams_buffer_);
    glow->draw(6, beam_count_);
  }
}

void StageLights::draw_streaks(const std::shared_ptr<gpu::Pipeline>& lasers,
                               const std::shared_ptr<gpu::Pipeline>& particles) const {
  const auto quads = [&](const std::shared_ptr<gpu::Pipeline>& p, const std::shared_ptr<gpu::Buffer>& buffer,
                         std::uint32_t count) {
    // The count is tested as well as the buffer, because the buffer outlives an empty list and
    // still holds old records.
    if (!p || !buffer || count == 0) return;
    p->bind();
    p->set_vertex_buffer(0, *buffer);
    p->draw(6, count);
  };
  quads(lasers, lasers_buffer_, laser_count_);
  quads(particles, particles_buffer_, particle_count_);
}

}  // namespace tarnis::render
