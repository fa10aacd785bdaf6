#pragma once
// C++ mirrors of the records the GPU reads: uniform blocks (std140, every
// member a vec4 or a mat4, so the C++ layout is the GPU layout), vertices
// and per-instance records. The sizes are part of the shader interface and
// are checked at compile time. A comment on a uniform lane lists what its
// x, y, z and w hold, as the shader's declaration of the block does; keep
// the two alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace tarnis::render {

constexpr std::uint32_t MAX_LIGHTS = 32;
constexpr std::uint32_t MAX_SPOTS = 128;
constexpr std::uint32_t MAX_SCREENS = 128;
constexpr std::uint32_t kCrowdGridCells = 32 * 18;

// ---- uniform blocks ----

// One LED screen seen as an area light.
struct ScreenLight {
  glm::vec4 pos_area{0.0f};  // centre (m), area (m^2)
  glm::vec4 normal{0.0f};    // facing direction
  glm::vec4 color{0.0f};     // linear rgb, intensity multiplier
  glm::vec4 right{0.0f};     // unit right axis, half width (m)
  glm::vec4 up{0.0f};        // unit up axis, half height (m)
};

// One stage fixture lighting the set.
struct Spot {
  glm::vec4 pos{0.0f};    // position; w: shadow cube index, -1 none
  glm::vec4 dir{0.0f};    // unit beam direction; w: cos(outer half angle)
  glm::vec4 color{0.0f};  // rgb x intensity; w: cos(inner half angle)
  glm::vec4 gobo{0.0f};   // gobo layer, rotation, frost, tan(beam half angle)
};

struct Spots {
  std::array<Spot, MAX_SPOTS> s{};
  glm::vec4 cells_origin{0.0f};  // lowest corner of the spot cells (m); w: 1 when the software path built them
  glm::vec4 cells_scale{0.0f};   // cells per metre along x, y, z
};

// The per-view frame uniform.
struct Frame {
  glm::mat4 view_proj{1.0f};
  glm::vec4 view_pos{0.0f};
  glm::vec4 sky{0.0f};        // sky colour, ambient intensity
  glm::vec4 ground{0.0f};
  glm::vec4 key_dir{0.0f};    // direction the key light travels
  glm::vec4 key_color{0.0f};
  glm::vec4 fog{0.0f};        // colour, density per metre
  glm::vec4 params{0.0f};     // time, screen-light count, spill, LED gain
  glm::vec4 params2{0.0f};    // pixel grid, spot count, surface light scale, beam scale
  glm::vec4 params3{0.0f};    // glow scale, haze phase g, flat look, pixel footprint
  glm::vec4 floor{0.0f};      // ground height, ground on, reflections
  glm::vec4 shadow{0.0f};     // texels per face, tiles per row, shadows on, far distance
  std::array<ScreenLight, MAX_LIGHTS> lights{};
  glm::vec4 atmo{0.0f};       // 1 / cloud size, cloud structure, beam samples, beam shadows
  glm::vec4 wind{0.0f};       // haze drift offset, gobos on
  glm::vec4 fx{0.0f};         // lens aberration, LED glow in haze, lux meter scale
  glm::vec4 laser{0.0f};      // intensity, divergence, fog fluid
  glm::vec4 bounce{0.0f};     // light bounced off the set
};

// Uniforms of the LED screens.
struct ScreenParams {
  std::array<glm::vec4, MAX_SCREENS> xforms{};  // rotation code, flip x, flip y, brightness
  std::array<glm::vec4, MAX_SCREENS> params{};  // kind, opacity, drop fraction, has signal
  std::array<glm::vec4, MAX_SCREENS> turns{};   // picture turn, cos turn x, cos turn y, frame aspect
  std::array<glm::vec4, MAX_SCREENS> fs{};      // face uv to frame s, half texel
  std::array<glm::vec4, MAX_SCREENS> ft{};      // face uv to frame t, half texel
  std::array<glm::vec4, MAX_SCREENS> cx{};      // frame to composition x
  std::array<glm::vec4, MAX_SCREENS> cy{};      // frame to composition y
  std::array<glm::vec4, MAX_SCREENS> src{};     // input rectangle in the composition
  std::array<glm::vec4, MAX_SCREENS> mask{};    // tile in the mask atlas; width 0: no mask
  glm::vec4 comp{0.0f};                         // composition size, frame arrived, cabinet grey
  glm::vec4 tone{0.0f};                         // exposure, auto exposure, spectrum, exact colours
  glm::vec4 wbal{0.0f};                         // white balance
};

// Uniforms of the audience. The lanes before `grid` are the head the
// session packs each frame (write_crowd_params), indexed by CrowdLane.
struct CrowdParams {
  glm::vec4 anim{0.0f};       // time (s), beats, both in [0, 4096); energy 0..1; dance amount 0..2
  glm::vec4 stick{0.0f};      // lightstick mode (0 off .. 4 solid), brightness, real-people cut (m), eye x
  glm::vec4 stick_col{0.0f};  // lightstick colour, linear
  glm::vec4 place{0.0f};      // audience frame: origin xy, unit right zw
  glm::vec4 place2{0.0f};     // unit forward xy (from the stage into the audience), eye y, eye z
  glm::vec4 range{0.0f};      // lateral min, max; distance min, max (m)
  std::array<glm::vec4, kCrowdGridCells> grid{};  // the main composition on 32 x 18 cells, linear, row-major from the top
};

// The lanes of CrowdParams' head, as indices into the packed head
// (std::array<glm::vec4, kCrowdHeadLanes>).
enum CrowdLane : std::size_t {
  kCrowdAnim,
  kCrowdStick,
  kCrowdStickColour,
  kCrowdPlace,
  kCrowdPlace2,
  kCrowdRange,
  kCrowdHeadLanes,
};

// One material of the model surfaces.
struct Material {
  glm::vec4 color{0.0f};    // linear base colour, opacity
  glm::vec4 params{0.0f};   // has texture, 1 / repeat width, 1 / repeat height, alpha mask
  glm::vec4 params2{0.0f};  // emissive gain, side mode, roughness, metalness
  glm::vec4 alt{0.0f};      // colour of the unpainted side
};

// One bloom pass.
struct PostParams {
  glm::vec4 texel{0.0f};   // 1 / width, 1 / height of the source, threshold, knee (negative: flat look)
  glm::vec4 params{0.0f};  // bloom, exposure, vignette, upsample radius
};

static_assert(sizeof(ScreenLight) == 80);
static_assert(sizeof(Spot) == 64);
static_assert(sizeof(Spots) == 8224 && offsetof(Spots, cells_origin) == 8192);
static_assert(sizeof(Frame) == 2880);
static_assert(offsetof(Frame, lights) == 240 && offsetof(Frame, atmo) == 2800 && offsetof(Frame, bounce) == 2864);
static_assert(sizeof(ScreenParams) == 18480);
static_assert(offsetof(ScreenParams, comp) == 18432 && offsetof(ScreenParams, tone) == 18448);
static_assert(sizeof(CrowdParams) == 9312);
static_assert(offsetof(CrowdParams, grid) == 96);
static_assert(offsetof(CrowdParams, anim) == kCrowdAnim * sizeof(glm::vec4) &&
              offsetof(CrowdParams, stick) == kCrowdStick * sizeof(glm::vec4) &&
              offsetof(CrowdParams, stick_col) == kCrowdStickColour * sizeof(glm::vec4) &&
              offsetof(CrowdParams, place) == kCrowdPlace * sizeof(glm::vec4) &&
              offsetof(CrowdParams, place2) == kCrowdPlace2 * sizeof(glm::vec4) &&
              offsetof(CrowdParams, range) == kCrowdRange * sizeof(glm::vec4) &&
              offsetof(CrowdParams, grid) == kCrowdHeadLanes * sizeof(glm::vec4));
static_assert(sizeof(Material) == 64);
static_assert(sizeof(PostParams) == 32);

// ---- vertices ----

// Model faces, edges and picking.
struct ModelVertex {
  glm::vec3 pos{0.0f};
  glm::vec3 normal{0.0f};
  glm::vec2 uv{0.0f};
};

// LED screen surfaces: `info` is the screen index and a per-vertex word.
struct ScreenVertex {
  glm::vec3 pos{0.0f};
  glm::vec3 normal{0.0f};
  glm::vec2 uv{0.0f};
  std::array<std::uint32_t, 2> info{};
};

// Light bodies: bits 0-7 of `info` are the part code.
struct FixtureVertex {
  glm::vec3 pos{0.0f};
  glm::vec3 normal{0.0f};
  std::uint32_t info = 0;
  glm::vec2 uv{0.0f};
};

// Audience figures: `info` = colour slot + body group * 256 + female * 65536.
struct CrowdVertex {
  glm::vec3 pos{0.0f};
  glm::vec3 normal{0.0f};
  std::uint32_t info = 0;
};

// A vertex of a people-pack mesh part.
struct PackVertex {
  glm::vec3 pos{0.0f};
  std::array<std::int8_t, 4> normal{};
  std::array<std::uint16_t, 2> uv{};
  std::array<std::uint8_t, 4> bones{};
  std::array<std::uint8_t, 4> weights{};
  std::array<std::uint8_t, 4> layer{};
};

// The beam cone: unit position (ring cosine, ring sine, plane 0 or 1).
struct ConeVertex {
  glm::vec3 unit{0.0f};
};

static_assert(sizeof(ModelVertex) == 32);
static_assert(sizeof(ScreenVertex) == 40 && offsetof(ScreenVertex, info) == 32);
static_assert(sizeof(FixtureVertex) == 36 && offsetof(FixtureVertex, info) == 24 && offsetof(FixtureVertex, uv) == 28);
static_assert(sizeof(CrowdVertex) == 28 && offsetof(CrowdVertex, info) == 24);
static_assert(sizeof(PackVertex) == 32 && offsetof(PackVertex, normal) == 12 && offsetof(PackVertex, uv) == 16 &&
              offsetof(PackVertex, bones) == 20 && offsetof(PackVertex, weights) == 24 &&
              offsetof(PackVertex, layer) == 28);
static_assert(sizeof(ConeVertex) == 12);

// ---- per-instance records ----

// A placed model part: the three rows of its world matrix (with the
// translation in w), then the three rows of the inverse of its 3 x 3 part
// (n0.w is 1 for a mirrored placement).
struct ObjectInstance {
  glm::vec4 m0{0.0f}, m1{0.0f}, m2{0.0f};
  glm::vec4 n0{0.0f}, n1{0.0f}, n2{0.0f};
};

// One audience member or performer.
struct CrowdInstance {
  glm::vec4 pos_yaw{0.0f};
  glm::vec4 style{0.0f};
  std::array<std::uint32_t, 4> colors{};
};

// One near-camera person of the people pack.
struct PeopleInstance {
  std::array<std::uint32_t, 4> ia{};
  glm::vec4 ib{0.0f};
};

static_assert(sizeof(ObjectInstance) == 96);
static_assert(sizeof(CrowdInstance) == 48);
static_assert(sizeof(PeopleInstance) == 32);

// One visible light beam: a cone from the lens along `dir`.
struct BeamInstance {
  glm::vec4 origin{0.0f};  // lens centre (m); w: beam length from the lens (m)
  glm::vec4 dir{0.0f};     // unit beam axis; w: tan of the half angle
  glm::vec4 color{0.0f};   // rgb × intensity (linear); w: lens radius (m)
  glm::vec4 params{0.0f};  // edge softness 0..1, glow size factor, kind (not drawn), 1 = no glow sprite
  glm::vec4 optics{0.0f};  // gobo layer (0 = open), gobo rotation (rad), frost, shadow cube (-1 = none)
};

// One laser beam from `a` to `b`.
struct LaserInstance {
  glm::vec4 a{0.0f};      // start point (m); w: width at the start (m)
  glm::vec4 b{0.0f};      // end point (m); w: 0
  glm::vec4 color{0.0f};  // rgb (linear); w: 0
};

// One effect particle (spark, puff or flake).
struct ParticleInstance {
  glm::vec4 pos_size{0.0f};  // centre (m); w: sprite radius (m)
  glm::vec4 color{0.0f};     // rgb (linear); w: kind (< 0.5 spark, < 1.5 puff, else flake)
  glm::vec4 vel{0.0f};       // velocity (m/s); w: phase seed of a flake's flashing
};

// One light body placed in the world: the mesh's axes are `side_pan`,
// `front_tilt` and `axis_lens` (world directions), turned by pan and tilt.
struct FixtureInstance {
  glm::vec4 pos_scale{0.0f};   // body origin (m); w: mesh scale
  glm::vec4 side_pan{0.0f};    // mesh x axis; w: pan (rad)
  glm::vec4 front_tilt{0.0f};  // mesh y axis; w: tilt (rad)
  glm::vec4 axis_lens{0.0f};   // mesh z axis (beam axis at rest); w: emitting fraction of the lens radius
  glm::vec4 light{0.0f};       // emitted rgb × level; w: lens style 0..6
  glm::vec4 body{0.0f};        // housing colour; w: number of cells
};

// A light body to draw: its mesh code (moving head 0, PAR 1, strobe 2,
// blinder 3, batten 4, follow spot 5, laser 6, matrix 7; higher codes draw
// the matrix), its instance record and the fixture it stands for.
struct FixtureBody {
  std::uint8_t mesh = 0;
  FixtureInstance instance;
  std::uint32_t fixture = 0;  // the fixture's index in the light engine's list: what a pick on the body names
};

static_assert(sizeof(BeamInstance) == 80 && offsetof(BeamInstance, optics) == 64);
static_assert(sizeof(LaserInstance) == 48 && offsetof(LaserInstance, color) == 32);
static_assert(sizeof(ParticleInstance) == 48 && offsetof(ParticleInstance, vel) == 32);
static_assert(sizeof(FixtureInstance) == 96 && offsetof(FixtureInstance, body) == 80);

// Strides of the instance records that the lights upload writes.
constexpr std::uint32_t kFixtureInstanceStride = sizeof(FixtureInstance);
constexpr std::uint32_t kBeamInstanceStride = sizeof(BeamInstance);
constexpr std::uint32_t kLaserInstanceStride = sizeof(LaserInstance);
constexpr std::uint32_t kParticleInstanceStride = sizeof(ParticleInstance);

// ---- data handed in by the session ----

// The fixtures' shadow cubes as one float texture, made by the occlusion
// module and uploaded as "shadow_maps": 48 × 48 texels per cube face, face k
// (fixture × 6 + face) at tile column k mod (width / 48) and tile row
// k div (width / 48). Texels are distances in metres from the fixture, 150
// when nothing is met and outside every face.
struct ShadowAtlas {
  std::uint32_t width = 0;    // texels
  std::uint32_t height = 0;   // texels
  std::vector<float> texels;  // width × height, row after row, top row first

  bool operator==(const ShadowAtlas&) const = default;
};

// ---- the people pack, handed in by the people module ----

// Consecutive near people of one avatar drawn with one mesh part.
struct PeopleBatch {
  std::uint32_t first = 0;  // first instance
  std::uint16_t avatar = 0;
  std::uint8_t part = 0;    // 0 near, 1 middle, 2 far
  std::uint32_t count = 0;

  bool operator==(const PeopleBatch&) const = default;
};

// One level of a square RGBA8 (sRGB) picture.
struct MipLevel {
  std::uint32_t side = 0;
  std::vector<std::uint8_t> rgba;  // side × side × 4
};

// A picture with all its levels, largest first.
struct MipChain {
  std::vector<MipLevel> levels;
};

// What the renderer uploads of one avatar: up to three mesh parts, each a
// vertex list and its 16-bit indices (local to the part).
struct PeopleAvatarUpload {
  std::array<std::span<const PackVertex>, 3> vertices{};
  std::array<std::span<const std::uint16_t>, 3> indices{};
  std::uint32_t parts = 0;
};

// The whole pack as the renderer takes it. The spans point into data that
// lives for the whole run (the pack and the published pictures).
struct PeopleUpload {
  std::vector<PeopleAvatarUpload> avatars;
  std::span<const MipChain> colour;  // two per avatar: body, then head
  std::span<const MipChain> hair;    // one per avatar
};

}  // namespace tarnis::render
