// The audience reaching the GPU: the crowd's instance lists and uniforms, the
// people pack (meshes and pictures, once per renderer) and each frame's
// near people with their bones. The renderer takes these as data; choosing
// and posing the people is the people module's work.
//
// Everything handed in is checked before it sizes a GPU object or a draw:
// a pack whose indices leave their part, whose pictures disagree in size or
// which needs more array layers than the GPU has is refused, and a frame
// with more people than bone-texture rows draws nobody. Each refusal is
// warned about once, since the callers retry every frame.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "render/audience.hpp"
#include "render/meshes.hpp"
#include "util/log.hpp"

namespace tarnis::render {

namespace {

// One row of the bone texture belongs to one person: 20 bones of three RGBA32F texels each, so a
// row is 60 texels wide.
constexpr std::uint32_t kBonesPerPerson = 20;
constexpr std::uint32_t kBoneTexels = kBonesPerPerson * 3;
// Rows the bone texture starts with, unless the caller's `max_people` is lower, so a small group
// growing by a few people makes no new texture.
constexpr std::uint32_t kBoneRowFloor = 256;
// In bytes, not people: the smallest instance buffer upload_people creates.
constexpr std::size_t kPeopleInstFloor = 4096;
// Time and beats wrap here, so that the shaders keep their precision over a
// long show.
constexpr float kAnimWrap = 4096.0f;

// x modulo 4096 into [0, 4096); values that are not finite become 0.
float wrap_anim(float x) {
  if (!std::isfinite(x)) return 0.0f;
  // Rounding down, not towards zero, brings negative values into the range too: 5000 gives 904 and
  // -1 gives 4095.
  const float r = x - kAnimWrap * std::floor(x / kAnimWrap);
  // A tiny negative value rounds up to exactly 4096.
  return r >= 0.0f && r < kAnimWrap ? r : 0.0f;
}

// Why the pictures of a pack cannot be made into one texture array, or
// empty: every chain must have the first one's side and level count, each
// level half the one before (down to 1) with side² RGBA texels.
std::string chain_problem(std::span<const MipChain> chains, std::size_t count, std::uint32_t max_side) {
  // Must come first, since the loop below indexes `chains` up to `count`. Extra pictures are
  // accepted and ignored.
  if (chains.size() < count) return fmt::format("{} pictures for {} layers", chains.size(), count);
  if (count == 0 || chains[0].levels.empty()) return "no picture";
  const std::uint32_t side = chains[0].levels[0].side;
  const std::size_t levels = chains[0].levels.size();
  if (side == 0 || side > max_side) return fmt::format("pictures of side {}", side);
  // A chain may stop before the 1 x 1 level, but it may not have more levels than the texture can
  // hold.
  if (levels > gpu::full_mip_count(side, side)) return fmt::format("{} levels for side {}", levels, side);
  for (std::size_t i = 0; i < count; ++i) {
    const MipChain& chain = chains[i];
    if (chain.levels.size() != levels)
      return fmt::format("picture {} has {} levels, not {}", i, chain.levels.size(), levels);
    for (std::size_t k = 0; k < levels; ++k) {
      const MipLevel& level = chain.levels[k];
      // The shift rounds down and would reach 0 on the last levels of some chains: side 6 gives 6,
      // 3, 1.
      const std::uint32_t want = std::max(side >> k, 1u);
      // The product is taken in `size_t`, because side² times four bytes can pass 32 bits: 32768 x
      // 32768 x 4 is exactly 2^32.
      if (level.side != want || level.rgba.size() != std::size_t{want} * want * 4)
        return fmt::format("level {} of picture {} is not {} x {}", k, i, want, want);
    }
  }
  return {};
}

// Relies on chain_problem having returned empty for the same chains and at least this many layers.
// It indexes `chains[0]` and every level unchecked, and takes the whole array's side and level
// count from the first picture.
std::shared_ptr<gpu::Texture> picture_array(std::string_view label, std::span<const MipChain> chains,
                                            std::uint32_t layers) {
  const std::uint32_t side = chains[0].levels[0].side;
  const auto levels = static_cast<std::uint32_t>(chains[0].levels.size());
  auto t =
      gpu::Texture::create(label, {gpu::TextureKind::D2Array, gpu::Format::SRGB8_A8, side, side, layers, levels, 1});
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    for (std::uint32_t k = 0; k < levels; ++k) {
      const MipLevel& level = chains[layer].levels[k];
      t->write(k, 0, 0, layer, level.side, level.side, 1, std::as_bytes(std::span(level.rgba)));
    }
  }
  return t;
}

}  // namespace

// Builds what doesn't depend on the audience's size: the parameter buffer with its bind group, and
// the crowd meshes merged into one vertex and one index buffer. Instances and the people pack come
// later through upload_crowd and upload_pack, and until then both draw methods return without
// drawing.
util::Result<std::unique_ptr<Audience>> Audience::new_(std::shared_ptr<const gpu::Device> device,
                                                       std::shared_ptr<const gpu::BindGroupLayout> crowd_layout,
                                                       std::shared_ptr<const gpu::BindGroupLayout> people_layout) {
  std::unique_ptr<Audience> a(new Audience());
  a->device_ = std::move(device);
  // Kept, unlike the crowd's layout, because create_bones builds a new bind group each time the
  // bone texture is replaced.
  a->people_layout_ = std::move(people_layout);
  a->params_buffer_ = gpu::Buffer::create("crowd_params", sizeof(CrowdParams), {}, gpu::Buffer::kWritable);
  auto bg = gpu::BindGroup::create("crowd_bg", std::move(crowd_layout), {{.binding = 0, .buffer = a->params_buffer_}});
  if (!bg) return std::move(bg).error();
  a->crowd_bg_ = bg.value();
  CrowdMesh all;
  for (std::uint32_t kind = 0; kind < kCrowdKinds; ++kind) {
    const CrowdMesh mesh = crowd_person_mesh(kind);
    // Taken before the mesh is appended, so the sizes so far are this kind's base vertex and first
    // index. The mesh's indices can stay counted from 0: if the kinds before it hold 100 vertices,
    // its index 0 reads vertex 100. The two zeros are the instance range, which upload_crowd
    // fills.
    a->crowd_ranges_[kind] = {static_cast<std::uint32_t>(all.vertices.size()),
                              static_cast<std::uint32_t>(all.indices.size()),
                              static_cast<std::uint32_t>(mesh.indices.size()), 0, 0};
    all.vertices.insert(all.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    all.indices.insert(all.indices.end(), mesh.indices.begin(), mesh.indices.end());
  }
  a->crowd_vertices_ =
      gpu::Buffer::create("crowd_v", all.vertices.size() * sizeof(CrowdVertex), gpu::bytes_of(all.vertices), 0);
  a->crowd_indices_ =
      gpu::Buffer::create("crowd_i", all.indices.size() * sizeof(std::uint32_t), gpu::bytes_of(all.indices), 0);
  return a;
}

// ---- the crowd

void Audience::upload_crowd(std::span<const CrowdInstance> men, std::span<const CrowdInstance> women_trousers,
                            std::span<const CrowdInstance> women_skirts) {
  // The position in this list is the kind number, the same one that picked the mesh range in new_;
  // reordering it would draw people with another kind's mesh.
  const std::array<std::span<const CrowdInstance>, 3> lists = {men, women_trousers, women_skirts};
  std::vector<CrowdInstance> all;
  all.reserve(men.size() + women_trousers.size() + women_skirts.size());
  for (std::size_t kind = 0; kind < lists.size(); ++kind) {
    // Lists of 10, 5 and 8 people start at instances 0, 10 and 15 of the one shared buffer.
    crowd_ranges_[kind].first_instance = static_cast<std::uint32_t>(all.size());
    crowd_ranges_[kind].instance_count = static_cast<std::uint32_t>(lists[kind].size());
    all.insert(all.end(), lists[kind].begin(), lists[kind].end());
  }
  // Dropped even when no new list follows, so an empty crowd leaves no buffer and draw_crowd
  // returns early.
  crowd_inst_.reset();
  if (!all.empty())
    crowd_inst_ = gpu::Buffer::create("crowd_inst", all.size() * sizeof(CrowdInstance), gpu::bytes_of(all), 0);
}

void Audience::write_params(const std::array<glm::vec4, kCrowdHeadLanes>& header, std::span<const glm::vec4> grid) {
  std::array<glm::vec4, kCrowdHeadLanes> h = header;
  h[kCrowdAnim].x = wrap_anim(h[kCrowdAnim].x);
  h[kCrowdAnim].y = wrap_anim(h[kCrowdAnim].y);
  params_buffer_->write(0, gpu::bytes_of(h));
  // An empty grid leaves the one written earlier in place, so a caller can update the header
  // alone.
  if (grid.empty()) return;
  // Cells past the uniform block's array are cut off; a shorter grid overwrites only its first
  // cells, and the rest keep their earlier values.
  const std::size_t n = std::min<std::size_t>(grid.size(), kCrowdGridCells);
  params_buffer_->write(offsetof(CrowdParams, grid), std::as_bytes(grid.first(n)));
}

void Audience::draw_crowd(const std::shared_ptr<gpu::Pipeline>& crowd) const {
  if (!crowd || !crowd_inst_ || !crowd_vertices_ || !crowd_indices_) return;
  crowd->bind();
  crowd_bg_->apply();
  crowd->set_vertex_buffer(0, *crowd_vertices_);
  crowd->set_vertex_buffer(1, *crowd_inst_);
  crowd->set_index_buffer(*crowd_indices_);
  for (const CrowdRange& range : crowd_ranges_) {
    // A kind with nobody in it keeps its mesh range but costs no draw call.
    if (range.instance_count == 0) continue;
    crowd->draw_indexed(range.index_count, range.instance_count, range.first_index,
                        static_cast<std::int32_t>(range.base_vertex), range.first_instance);
  }
}

// ---- the people pack

bool Audience::upload_pack(const PeopleUpload* pack, std::uint32_t max_people, std::uint32_t max_side) {
  // Once a pack is in place, later calls succeed without looking at their arguments.
  if (people_) return true;
  // Having no pack yet is not a refusal: nothing is logged, and the one warning stays available
  // for a real problem.
  if (pack == nullptr) return false;
  const auto refuse = [&](std::string_view why) {
    if (!pack_warned_) util::logger("tarnis::render")->warn("the people pack is not drawn: {}", why);
    pack_warned_ = true;
    return false;
  };

  const std::size_t avatars = pack->avatars.size();
  if (avatars == 0) return refuse("it holds no figure");
  // A non-zero override replaces the device's limit. The lower bound of 1 keeps a zero or negative
  // limit from turning into a huge unsigned number.
  const std::uint32_t layer_limit =
      array_layers_override_ != 0 ? array_layers_override_
                                  : static_cast<std::uint32_t>(std::max(device_->limits().max_array_layers, 1));
  // Each figure takes two layers of the colour array, so 100 figures need 200. The hair array
  // needs half as many and is covered by the same test.
  if (avatars * 2 > layer_limit) {
    return refuse(fmt::format("its {} figures need {} picture layers and the GPU takes {}", avatars, avatars * 2,
                              layer_limit));
  }
  if (std::string why = chain_problem(pack->colour, avatars * 2, max_side); !why.empty())
    return refuse(fmt::format("body and head pictures: {}", why));
  if (std::string why = chain_problem(pack->hair, avatars, max_side); !why.empty())
    return refuse(fmt::format("hair pictures: {}", why));

  // Every part's vertices and indices one after the other; an index that
  // leaves its part would read another figure's vertices or past the buffer.
  PeopleGpu gpu;
  // Filled in a local object, so a refusal halfway leaves `people_` empty. Parts a figure doesn't
  // have stay unset, and upload_people skips batches that name them.
  gpu.parts.resize(avatars);
  std::vector<PackVertex> vertices;
  std::vector<std::uint16_t> indices;
  for (std::size_t a = 0; a < avatars; ++a) {
    const PeopleAvatarUpload& avatar = pack->avatars[a];
    for (std::uint32_t p = 0; p < std::min<std::uint32_t>(avatar.parts, 3); ++p) {
      const auto v = avatar.vertices[p];
      const auto i = avatar.indices[p];
      if (std::any_of(i.begin(), i.end(), [&](std::uint16_t k) { return k >= v.size(); }))
        return refuse(fmt::format("an index of figure {} leaves its mesh part {}", a, p));
      // The vertex total becomes a signed 32-bit base vertex when drawn, hence INT32_MAX. The
      // index total is held to half of UINT32_MAX, which keeps its size in bytes, at two per
      // index, within 32 bits.
      if (vertices.size() + v.size() > static_cast<std::size_t>(INT32_MAX) ||
          indices.size() + i.size() > static_cast<std::size_t>(UINT32_MAX) / 2)
        return refuse("its meshes are too large");
      // Recorded before appending, as for the crowd. With a base vertex per part, 16-bit indices
      // are enough even when the merged buffer holds more than 65536 vertices, since each index
      // counts only within its own part.
      gpu.parts[a][p] = DrawRange{static_cast<std::uint32_t>(vertices.size()),
                                  static_cast<std::uint32_t>(indices.size()), static_cast<std::uint32_t>(i.size())};
      vertices.insert(vertices.end(), v.begin(), v.end());
      indices.insert(indices.end(), i.begin(), i.end());
    }
  }
  // Index data is written in whole 4-byte words.
  if (indices.size() % 2 == 1) indices.push_back(0);
  // Figures without any mesh data would otherwise ask for buffers of size zero. The filler is
  // never drawn, because no part's range counts it.
  if (vertices.empty()) vertices.resize(1);
  if (indices.empty()) indices.resize(2);
  gpu.vertices = gpu::Buffer::create("people_v", vertices.size() * sizeof(PackVertex), gpu::bytes_of(vertices), 0);
  gpu.indices = gpu::Buffer::create("people_i", indices.size() * sizeof(std::uint16_t), gpu::bytes_of(indices), 0);

  const auto layers = static_cast<std::uint32_t>(avatars);
  gpu.colour = picture_array("people_color", pack->colour, layers * 2);
  gpu.hair = picture_array("people_hair", pack->hair, layers);
  gpu.sampler = gpu::Sampler::create(
      "people_samp",
      {gpu::Wrap::Repeat, gpu::Filter::Linear, gpu::Filter::Linear, gpu::Filter::Linear, 0.0f, 32.0f, 4.0f},
      *device_);
  // Has to precede create_bones, which reads the textures and the sampler from `people_` to make
  // the bind group.
  people_ = std::move(gpu);
  create_bones(kBoneRowFloor, max_people);
  // create_bones returns nothing, so a missing group is the sign that it failed. Clearing
  // `people_` lets the next call start over instead of taking the early success return.
  if (!people_->group) {
    people_.reset();
    return refuse("its bind group could not be made");
  }
  return true;
}

// Makes the bone texture and the bind group that refers to it as a pair. Old bone rows are not
// carried over; upload_people writes the rows it needs after calling this.
void Audience::create_bones(std::uint32_t rows, std::uint32_t max_people) {
  if (!people_) return;
  // The inner maximum keeps the upper bound from falling below the lower one when `max_people` is
  // 0, which std::clamp does not allow.
  const std::uint32_t n = std::clamp(rows, 1u, std::max(max_people, 1u));
  auto bones =
      gpu::Texture::create("people_bones", {gpu::TextureKind::D2, gpu::Format::RGBA32F, kBoneTexels, n, 1, 1, 1});
  auto group = gpu::BindGroup::create("people_bg", people_layout_,
                                      {{.binding = 0, .texture = people_->colour},
                                       {.binding = 1, .texture = people_->hair},
                                       {.binding = 2, .sampler = people_->sampler},
                                       {.binding = 3, .texture = bones}});
  if (!group) {
    util::logger("tarnis::render")->error("people bones: {}", group.error().text());
    return;
  }
  // Nothing is replaced until the group exists, so after a failure the earlier texture, group and
  // row count still match each other.
  people_->bones = std::move(bones);
  people_->group = std::move(group).value();
  people_->bone_rows = n;
}

// ---- the near people of a frame

void Audience::upload_people(std::span<const glm::vec4> bone_rows, std::span<const PeopleInstance> people,
                             std::span<const PeopleBatch> batches, std::uint32_t max_people) {
  // Cleared before any check, so every early return below leaves draw_people with nothing, not
  // with the last frame's runs.
  people_draws_.clear();
  if (people.empty() || batches.empty() || !people_) return;
  const auto refuse = [&](std::string_view why) {
    if (!count_warned_) util::logger("tarnis::render")->warn("near people not drawn: {}", why);
    count_warned_ = true;
  };
  if (people.size() > max_people)
    return refuse(fmt::format("{} people, and the bone texture holds {}", people.size(), max_people));
  const auto count = static_cast<std::uint32_t>(people.size());
  // Three people need 180 texels; surplus texels are ignored by the write below.
  if (bone_rows.size() < std::size_t{count} * kBoneTexels)
    return refuse(fmt::format("{} bone texels for {} people", bone_rows.size(), count));

  // Rounded up to a power of two so that a growing group seldom needs a new texture: 5 people ask
  // for 256 rows, 300 for 512, or for 400 if that is `max_people`. The cap cannot fall below
  // `count`, which was checked against it above.
  const std::uint32_t capacity =
      std::min(count < 2 ? kBoneRowFloor : std::max(std::bit_ceil(count), kBoneRowFloor), max_people);
  if (people_->bone_rows < count) create_bones(capacity, max_people);
  // Still too few rows means the larger texture could not be made; create_bones has logged why,
  // and this frame draws nobody.
  if (people_->bone_rows < count) return;
  people_->bones->write(0, 0, 0, 0, kBoneTexels, count, 1,
                        std::as_bytes(bone_rows.first(std::size_t{count} * kBoneTexels)));

  const std::size_t need = people.size() * sizeof(PeopleInstance);
  // The buffer grows and never shrinks: a need of 5000 bytes creates one of 8192, which later
  // frames reuse while they fit.
  if (!people_inst_ || people_inst_->size() < need) {
    people_inst_ = gpu::Buffer::create("people_inst", std::max(kPeopleInstFloor, std::bit_ceil(need)), {},
                                       gpu::Buffer::kWritable);
  }
  people_inst_->write(0, std::as_bytes(people));

  for (const PeopleBatch& b : batches) {
    // A run naming a figure or part the pack lacks, or people past the
    // list, is left out.
    if (b.avatar >= people_->parts.size() || b.part >= 3 || b.count == 0) continue;
    // Added in 64 bits, because a 32-bit sum could wrap and pass: first 4294967295 with count 2
    // would come out as 1.
    if (std::uint64_t{b.first} + b.count > count) continue;
    const std::optional<DrawRange>& part = people_->parts[b.avatar][b.part];
    if (!part || part->index_count == 0) continue;
    people_draws_.push_back(
        {static_cast<std::int32_t>(part->base_vertex), part->first_index, part->index_count, b.first, b.count});
  }
}

// Draws the runs the last upload_people left, so that call has to come first in each frame.
void Audience::draw_people(const std::shared_ptr<gpu::Pipeline>& people) const {
  if (!people || !people_ || !people_->group || !people_inst_ || people_draws_.empty()) return;
  people->bind();
  // The crowd's parameters serve the near people as well, so what write_params stores reaches both
  // draws.
  crowd_bg_->apply();
  people_->group->apply();
  people->set_vertex_buffer(0, *people_->vertices);
  people->set_vertex_buffer(1, *people_inst_);
  people->set_index_buffer(*people_->indices);
  for (const PeopleDraw& d : people_draws_)
    people->draw_indexed(d.index_count, d.instance_count, d.first_index, d.base_vertex, d.first_instance, true);
}

}  // namespace tarnis::render
