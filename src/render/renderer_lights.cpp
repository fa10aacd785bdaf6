// The show's lights reaching the GPU: spots, beams, lasers, particles, light
// bodies and the fixtures' shadow cubes. Every list is replaced each frame
// with one buffer write; the buffers grow in powers of two with floors so
// that a running show rarely makes them again.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

#include "render/renderer.hpp"
#include "render/spot_cells.hpp"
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
constexpr std::uint8_t kLastMeshCode = 7;
// About 1 m cells over the sample stage with its audience floor, sorted out
// in a few milliseconds.
constexpr std::uint32_t kSpotCells = 32768;

// Makes `buffer` again when it holds fewer than `count` records: the new
// capacity is the next power of two of `count`, at least `floor`. Sizes are
// computed in 64 bits so that a huge list cannot wrap them.
void ensure_capacity(std::shared_ptr<gpu::Buffer>& buffer, std::string_view label, std::uint64_t stride,
                     std::uint64_t floor, std::uint64_t count) {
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

}  // namespace

void Renderer::upload_lights(std::span<const BeamInstance> beams, std::span<const Spot> spots,
                             const LightScales& scales) {
  light_scales_ = scales;

  Spots block{};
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
    bounce_ = {0.0f, 0.0f, 0.0f};
    return;
  }
  // Light a beam throws back onto the set grows with the solid angle of
  // its cone: π sin² of the half angle.
  glm::dvec3 sum(0.0);
  for (const BeamInstance& b : beams) {
    const double t = std::clamp(static_cast<double>(b.dir.w), 0.0, 3.0);
    if (!std::isfinite(b.dir.w)) continue;
    const double weight = std::numbers::pi * t * t / (t * t + 1.0);
    const auto positive = [](float c) { return std::isfinite(c) ? std::max(static_cast<double>(c), 0.0) : 0.0; };
    sum += weight * glm::dvec3(positive(b.color.r), positive(b.color.g), positive(b.color.b));
  }
  bounce_ = {static_cast<float>(0.0002 * sum.x), static_cast<float>(0.0002 * sum.y),
             static_cast<float>(0.0002 * sum.z)};
  upload_records(beams_buffer_, "beams", kBeamFloor, beams);
}

void Renderer::upload_lasers(std::span<const LaserInstance> lasers) {
  laser_count_ = static_cast<std::uint32_t>(std::min<std::size_t>(lasers.size(), UINT32_MAX));
  if (lasers.empty()) return;
  upload_records(lasers_buffer_, "lasers", kLaserFloor, lasers);
}

void Renderer::upload_particles(std::span<const ParticleInstance> particles) {
  particle_count_ = static_cast<std::uint32_t>(std::min<std::size_t>(particles.size(), UINT32_MAX));
  if (particles.empty()) return;
  upload_records(particles_buffer_, "particles", kParticleFloor, particles);
}

void Renderer::upload_fixtures(std::vector<FixtureBody>& bodies) {
  fixture_instance_ranges_.fill(InstanceRange{});
  fixture_of_body_.clear();
  if (bodies.empty()) return;
  std::stable_sort(bodies.begin(), bodies.end(),
                   [](const FixtureBody& a, const FixtureBody& b) { return a.mesh < b.mesh; });
  fixture_block_.resize(bodies.size() * sizeof(FixtureInstance));
  fixture_of_body_.resize(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    fixture_of_body_[i] = bodies[i].fixture;
    InstanceRange& range = fixture_instance_ranges_[std::min(bodies[i].mesh, kLastMeshCode)];
    if (range.count == 0) range.first = static_cast<std::uint32_t>(i);
    ++range.count;
    std::memcpy(fixture_block_.data() + i * sizeof(FixtureInstance), &bodies[i].instance, sizeof(FixtureInstance));
  }
  ensure_capacity(fixture_inst_buffer_, "fixture_inst", sizeof(FixtureInstance), kFixtureFloor, bodies.size());
  fixture_inst_buffer_->write(0, fixture_block_);
}

util::Result<std::shared_ptr<gpu::BindGroup>> Renderer::make_frame_bg(
    const std::shared_ptr<gpu::Texture>& shadow_maps) const {
  return gpu::BindGroup::create("frame_bg", group_layout(GroupLayoutId::Frame),
                                {{.binding = 0, .buffer = frame_buffer_},
                                 {.binding = 1, .buffer = spots_buffer_},
                                 {.binding = 2, .texture = shadow_maps},
                                 {.binding = 3, .texture = gobos_},
                                 {.binding = 4, .sampler = gobo_samp_},
                                 {.binding = 5, .texture = haze_noise_},
                                 {.binding = 6, .sampler = noise_samp_},
                                 {.binding = 7, .texture = spot_cells_},
                                 {.binding = 8, .sampler = cells_samp_}});
}

void Renderer::update_spot_cells() {
  const auto write_lanes = [&](const std::array<glm::vec4, 2>& lanes) {
    spots_buffer_->write(offsetof(Spots, cells_origin), gpu::bytes_of(lanes));
    spot_cells_on_ = lanes[0].w > 0.5f;
  };
  if (!software_path_) {
    // Off the software path the shader loops over every spot; the lanes say
    // so once the path changes.
    if (spot_cells_on_) write_lanes({});
    spot_cells_stale_ = true;
    return;
  }
  if (!spot_cells_stale_) return;
  spot_cells_stale_ = false;
  // The model's box and, with a floor, the floor around it out to half the
  // box's width and depth on each side (where the audience stands and the
  // camera mostly is). Points outside loop over every spot, as without cells.
  if (!scene_) {
    write_lanes({});
    return;
  }
  glm::vec3 lo = scene_box_[0], hi = scene_box_[1];
  if (ground_height_ && std::isfinite(*ground_height_)) {
    const glm::vec2 wide = 0.5f * glm::vec2(hi - lo);
    lo = glm::vec3(glm::vec2(lo) - wide, std::min(lo.z, *ground_height_));
    hi = glm::vec3(glm::vec2(hi) + wide, std::max(hi.z, *ground_height_));
  }
  const SpotCells cells = spots_.empty() ? SpotCells{} : spot_cells(spots_, lo - 0.5f, hi + 0.5f, kSpotCells);
  if (cells.masks.empty()) {
    write_lanes({});
    return;
  }
  const gpu::TextureDesc& had = spot_cells_->desc();
  if (had.width != cells.size.x || had.height != cells.size.y || had.depth_or_layers != cells.size.z) {
    auto texture = gpu::Texture::create(
        "spot_cells", {gpu::TextureKind::D3, gpu::Format::RGBA32UI, cells.size.x, cells.size.y, cells.size.z, 1, 1});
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
  write_lanes({glm::vec4(cells.origin, 1.0f), glm::vec4(cells.per_metre, 0.0f)});
}

std::uint32_t Renderer::shadow_atlas_width_limit() const { return std::min(max_texture_side(), kMaxShadowWidth); }

void Renderer::update_shadow_maps(const ShadowAtlas* atlas) {
  const std::uint32_t limit = std::min(max_texture_side(), kMaxShadowHeight);
  const bool none = atlas == nullptr || atlas->width == 0 || atlas->height == 0;
  if (!none) {
    const auto log = util::logger("tarnis::render");
    if (atlas->height > limit || atlas->width > limit) {
      log->warn("shadow maps too big ({}\u00d7{}), shadows off", atlas->width, atlas->height);
      shadow_maps_present_ = false;
      return;
    }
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
  auto bg = make_frame_bg(texture);
  if (!bg) {
    util::logger("tarnis::render")->error("shadow maps: {}", bg.error().text());
    shadow_maps_present_ = false;
    return;
  }
  shadow_maps_ = std::move(texture);
  frame_bg_ = std::move(bg).value();
  shadow_tiles_per_row_ = none ? 1 : std::max(atlas->width / kShadowTile, 1u);
  shadow_maps_present_ = !none;
}

}  // namespace tarnis::render
