// The model in the main pass: geometry buffers, faces by side and mirror,
// blended materials and edges, the venue floor, and the sample stage drawn
// in the flat look.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "render/frame_values.hpp"
#include "render/view_targets.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "shading_reference.hpp"
#include "shared_renderer.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::render {
namespace {

using A = RendererTestAccess;
using project::RenderSettings;

std::vector<float> read_red(const gpu::Texture& t) {
  std::vector<float> out(std::size_t{t.desc().width} * t.desc().height);
  glGetTextureImage(t.name(), 0, GL_RED, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
  return out;
}

// The flat look's light on a surface of linear colour `base` and normal `n`.
glm::vec3 sketchup_shade(glm::vec3 n, glm::vec3 base) {
  const glm::vec3 l = glm::normalize(glm::vec3(-0.38f, -0.62f, 0.69f));
  return base * std::clamp(0.45f + 0.8f * std::max(glm::dot(n, l), 0.0f), 0.0f, 1.0f);
}

// A view ray through the centre of pixel (x, y).
struct Rays {
  glm::mat4 inv;
  glm::vec3 eye;
  std::uint32_t w, h;
  glm::vec3 operator()(std::uint32_t x, std::uint32_t y) const {
    const glm::vec2 ndc(2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 1.0f,
                        1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
    const glm::vec4 p = inv * glm::vec4(ndc, 0.5f, 1.0f);
    return glm::normalize(glm::vec3(p) / p.w - eye);
  }
};

Rays rays_of(const project::Camera& camera, std::uint32_t w, std::uint32_t h) {
  FrameInputs in;
  in.camera = camera;
  in.width = w;
  in.height = h;
  return {glm::inverse(jittered_view_proj(in)), camera.eye(), w, h};
}

// The RGB bytes of `out` on the middle row, in the pixel column whose ray
// meets the plane y = 0 nearest to x.
glm::vec3 middle_row_at(const std::vector<std::uint8_t>& out, const Rays& rays, float x) {
  std::uint32_t best = 0;
  float err = 1e9f;
  for (std::uint32_t px = 0; px < rays.w; ++px) {
    const glm::vec3 d = rays(px, rays.h / 2);
    const float e = std::abs(rays.eye.x + d.x * (-rays.eye.y / d.y) - x);
    if (e < err) {
      err = e;
      best = px;
    }
  }
  const std::size_t i = (std::size_t{rays.h} / 2 * rays.w + best) * 4;
  return glm::vec3(out[i], out[i + 1], out[i + 2]);
}

// An orbit camera looking from `eye` at `target` (metres).
project::Camera looking(glm::vec3 eye, glm::vec3 target, float fov_deg) {
  project::Camera c;
  const glm::vec3 d = target - eye;
  c.target = target;
  c.distance = glm::length(d);
  c.pitch = std::asin(d.z / c.distance);
  c.yaw = std::atan2(d.x, d.y);
  c.fov_y_deg = fov_deg;
  return c;
}

// A square of side 2 m in the x-z plane facing -y, as one or two parts.
scene::SceneMesh square(std::vector<scene::MeshPart> parts) {
  scene::SceneMesh m;
  for (const glm::vec3 p : {glm::vec3(-1, 0, -1), glm::vec3(1, 0, -1), glm::vec3(1, 0, 1), glm::vec3(-1, 0, 1)})
    m.vertices.push_back({p, glm::vec3(0, -1, 0), glm::vec2(0)});
  m.indices = {0, 1, 2, 0, 2, 3};
  m.edge_indices = {0, 1, 1, 2, 2, 3, 3, 0};
  m.parts = std::move(parts);
  m.bounds_min = glm::vec3(-1, 0, -1);
  m.bounds_max = glm::vec3(1, 0, 1);
  return m;
}

scene::MeshInstance at(std::uint32_t mesh, glm::mat4 world, std::optional<std::uint32_t> material = std::nullopt) {
  scene::MeshInstance i;
  i.mesh = mesh;
  i.world = world;
  i.material = material;
  return i;
}

skp::SkpMaterial paint(std::string name, skp::Rgb colour, float opacity = 1.0f) {
  skp::SkpMaterial m;
  m.name = m.display_name = std::move(name);
  m.color = colour;
  m.opacity = opacity;
  return m;
}

class ModelDraw : public SharedRendererTest {
 protected:
  // The flat look's final byte of a linear colour: sRGB encoded as it is.
  static glm::vec3 flat_byte(glm::vec3 linear) {
    return glm::vec3(reference::srgb_encode(linear.r), reference::srgb_encode(linear.g),
                     reference::srgb_encode(linear.b)) *
           255.0f;
  }

  // The flat look without multisampling: every face's colour is exact.
  void use_flat_look() {
    RenderSettings rs;
    rs.msaa = 1;
    rs.view = project::ViewMode::SketchUp;
    r().settings() = rs;
  }
};

TEST_F(ModelDraw, GeometryBuffersAtASmallChunkLimit) {
  std::vector<scene::SceneMesh> meshes = {square({{scene::PartSide::Both, 0, 0, 6}}),
                                          square({{scene::PartSide::Both, 0, 0, 6}})};
  meshes[1].vertices[2].position.z = 7.0f;
  std::vector<GeometryChunk> chunks;
  // Room for six vertices: each square goes into its own chunk.
  const PackedGeometry p = pack_geometry(meshes, 6 * sizeof(scene::SceneVertex),
                                         [&](std::vector<std::byte>& v, std::vector<std::byte>& i) {
                                           A::create_geometry_buffers(v, i, chunks);
                                           EXPECT_TRUE(v.empty() && i.empty());
                                         });
  ASSERT_EQ(p.chunk_count, 2u);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(p.placements[1], (MeshPlacement{1, 0, 0}));
  EXPECT_EQ(p.edges[1], (EdgeRange{6, 8}));
  EXPECT_EQ(chunks[1].vertices->label(), "vertices");
  EXPECT_EQ(chunks[1].indices->label(), "indices");
  ASSERT_EQ(chunks[1].vertices->size(), 4 * sizeof(scene::SceneVertex));
  ASSERT_EQ(chunks[1].indices->size(), 14 * sizeof(std::uint32_t));
  const std::vector<std::byte> v = chunks[1].vertices->read(0, chunks[1].vertices->size());
  scene::SceneVertex third;
  std::memcpy(&third, v.data() + 2 * sizeof(scene::SceneVertex), sizeof third);
  EXPECT_EQ(third.position, glm::vec3(1, 0, 7));
  // An empty chunk makes nothing.
  std::vector<std::byte> none_v, none_i;
  A::create_geometry_buffers(none_v, none_i, chunks);
  EXPECT_EQ(chunks.size(), 2u);
}

TEST_F(ModelDraw, SidesMirrorsBlendingAndEdges) {
  // Five squares side by side, seen from the front (-y), 3 m apart in x:
  //   painted on both sides, mirrored -> drawn;
  //   front half of a split face -> drawn;
  //   the same, mirrored: the flag keeps its front towards its normal -> drawn;
  //   the same, turned half round: its back faces the camera -> not drawn;
  //   a blended material over nothing -> the white clear shows through.
  skp::SkpModel model;
  model.materials = {paint("Red", {200, 0, 0}), paint("Blue", {0, 0, 200}, 0.5f)};
  r().materials().upload_materials(model, nullptr);
  scene::Scene s;
  s.meshes = {square({{scene::PartSide::Both, 0, 0, 6}}), square({{scene::PartSide::Both, 0, 0, 6, true}}),
              square({{scene::PartSide::Both, 1, 0, 6}})};
  const auto place = [](float x, glm::vec3 scale, float turn = 0.0f) {
    const glm::mat4 m = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)), turn, glm::vec3(0, 0, 1));
    return glm::scale(m, scale);
  };
  const glm::vec3 mirror(-1, 1, 1), plain(1);
  s.instances = {at(0, place(-6.0f, mirror)), at(1, place(-3.0f, plain)), at(1, place(0.0f, mirror)),
                 at(1, place(3.0f, plain, 3.14159265f)), at(2, place(6.0f, plain))};
  r().upload_scene(s);
  ASSERT_EQ(r().scene_gpu()->chunks.size(), 1u);
  EXPECT_EQ(r().scene_gpu()->instances[r().scene_gpu()->slot_of_instance[2]].n0.w, 1.0f);

  use_flat_look();
  const project::Camera cam = looking({0, -12, 0}, {0, 0, 0}, 40.0f);
  constexpr std::uint32_t kW = 160, kH = 60;
  ASSERT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
  write_png("tarnis_scene_sides.png", *r().output());
  const std::vector<std::uint8_t> out = read_rgba8(*r().output());
  const Rays rays = rays_of(cam, kW, kH);
  const auto pixel_at = [&](float x) {
    // The pixel column whose ray meets y = 0 nearest to x, on the middle row.
    std::uint32_t best = 0;
    float err = 1e9f;
    for (std::uint32_t px = 0; px < kW; ++px) {
      const glm::vec3 d = rays(px, kH / 2);
      const float hit = rays.eye.x + d.x * (-rays.eye.y / d.y);
      if (std::abs(hit - x) < err) {
        err = std::abs(hit - x);
        best = px;
      }
    }
    return glm::vec3(out[(std::size_t{kH} / 2 * kW + best) * 4], out[(std::size_t{kH} / 2 * kW + best) * 4 + 1],
                     out[(std::size_t{kH} / 2 * kW + best) * 4 + 2]);
  };
  const glm::vec3 red(srgb_byte_to_linear(200), 0, 0);
  const glm::vec3 want_red = flat_byte(sketchup_shade({0, -1, 0}, red));
  for (float x : {-6.0f, -3.0f, 0.0f}) {
    SCOPED_TRACE(x);
    const glm::vec3 got = pixel_at(x);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want_red[k], 1.5f);
  }
  EXPECT_EQ(pixel_at(3.0f), glm::vec3(255)) << "a one-sided face seen from behind";
  const glm::vec3 blue = pixel_at(6.0f);
  EXPECT_GT(blue.b, 200.0f);
  EXPECT_LT(blue.r, 230.0f);
  EXPECT_GT(blue.r, 100.0f) << "half of the white behind";

  // The SketchUp look draws the edges black; the stage look with edges off
  // draws none.
  std::size_t black = 0;
  for (std::size_t i = 0; i < out.size(); i += 4) black += out[i] < 10 && out[i + 1] < 10 && out[i + 2] < 10;
  EXPECT_GT(black, 20u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ModelDraw, TexturedFacesAndTheAlphaMask) {
  // Two squares: one with an opaque blue picture, one with a picture whose
  // alpha is below one half everywhere, which the mask cuts away.
  const auto picture = [](std::uint8_t alpha, bool has_alpha) {
    auto t = std::make_shared<skp::SkpTexture>();
    t->width = 4;
    t->height = 2;
    t->has_alpha = has_alpha;
    for (int i = 0; i < 8; ++i) t->rgba.insert(t->rgba.end(), {0, 0, 200, alpha});
    return std::shared_ptr<const skp::SkpTexture>(t);
  };
  skp::SkpModel model;
  model.materials = {paint("Picture", {0, 0, 0}), paint("Cut out", {0, 0, 0})};
  model.materials[0].texture = skp::SkpMaterialTexture{"blue.png", {39.37, 39.37}, picture(255, false)};
  model.materials[1].texture = skp::SkpMaterialTexture{"holes.png", {39.37, 39.37}, picture(100, true)};
  r().materials().upload_materials(model, nullptr);
  scene::Scene s;
  s.meshes = {square({{scene::PartSide::Both, 0, 0, 6}}), square({{scene::PartSide::Both, 1, 0, 6}})};
  s.meshes[0].edge_indices.clear();
  s.meshes[1].edge_indices.clear();
  s.instances = {at(0, glm::translate(glm::mat4(1.0f), glm::vec3(-1.5f, 0, 0))),
                 at(1, glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 0, 0)))};
  r().upload_scene(s);
  use_flat_look();
  const project::Camera cam = looking({0, -8, 0}, {0, 0, 0}, 40.0f);
  constexpr std::uint32_t kW = 96, kH = 54;
  ASSERT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
  const std::vector<std::uint8_t> out = read_rgba8(*r().output());
  const Rays rays = rays_of(cam, kW, kH);
  const auto pixel_at = [&](float x) { return middle_row_at(out, rays, x); };
  const glm::vec3 want = flat_byte(sketchup_shade({0, -1, 0}, glm::vec3(0, 0, srgb_byte_to_linear(200))));
  const glm::vec3 got = pixel_at(-1.5f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1.5f);
  EXPECT_EQ(pixel_at(1.5f), glm::vec3(255)) << "cut away by the alpha mask";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The software path draws the opaque faces' depth first and shades them
// after: a one-sided face seen from behind and a face the alpha mask cuts
// away must leave the depth of what lies behind them, and the picture is
// the one the every-pass path draws.
TEST_F(ModelDraw, SoftwarePathKeepsWhatLiesBehindLeftOutFaces) {
  auto holes = std::make_shared<skp::SkpTexture>();
  holes->width = 2;
  holes->height = 2;
  holes->has_alpha = true;
  holes->rgba = {0, 200, 0, 100, 0, 200, 0, 100, 0, 200, 0, 100, 0, 200, 0, 100};
  skp::SkpModel model;
  model.materials = {paint("Red", {200, 0, 0}), paint("Cut out", {0, 0, 0}), paint("Blue", {0, 0, 200})};
  model.materials[1].texture = skp::SkpMaterialTexture{"holes.png", {39.37, 39.37}, holes};
  r().materials().upload_materials(model, nullptr);
  scene::Scene s;
  // A red wall 2 m behind a one-sided blue face turned away from the camera
  // (left) and a cut-out face (right).
  s.meshes = {square({{scene::PartSide::Both, 0, 0, 6}}), square({{scene::PartSide::Both, 2, 0, 6, true}}),
              square({{scene::PartSide::Both, 1, 0, 6}})};
  for (scene::SceneMesh& m : s.meshes) m.edge_indices.clear();
  const glm::mat4 wall = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0)), glm::vec3(6, 1, 6));
  const glm::mat4 turned =
      glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-1.5f, 0, 0)), 3.14159265f, glm::vec3(0, 0, 1));
  s.instances = {at(1, turned), at(2, glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 0, 0))), at(0, wall)};
  r().upload_scene(s);
  use_flat_look();
  const project::Camera cam = looking({0, -8, 0}, {0, 0, 0}, 40.0f);
  constexpr std::uint32_t kW = 96, kH = 54;
  const bool software = r().software_path();
  const auto picture = [&](bool software_path) {
    r().set_software_path(software_path);
    EXPECT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
    return read_rgba8(*r().output());
  };
  const std::vector<std::uint8_t> every_pass = picture(false);
  const std::vector<std::uint8_t> out = picture(true);
  r().set_software_path(software);
  write_png("tarnis_scene_software_path.png", *r().output());
  EXPECT_EQ(out, every_pass);
  const Rays rays = rays_of(cam, kW, kH);
  const auto pixel_at = [&](float x) { return middle_row_at(out, rays, x); };
  const glm::vec3 want = flat_byte(sketchup_shade({0, -1, 0}, glm::vec3(srgb_byte_to_linear(200), 0, 0)));
  for (float x : {-1.5f, 1.5f}) {
    SCOPED_TRACE(x);
    const glm::vec3 got = pixel_at(x);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1.5f) << "the wall behind";
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// On the software path each pixel loops only over the spots whose cone
// reaches its cell; the picture is the one that loops over every spot. Forty
// narrow spots (two words of the cells' masks) on a wall and a floor, with
// specular light, gobos and the lens's colour fringes.
TEST_F(ModelDraw, SpotCellsKeepEverySpotsLight) {
  skp::SkpModel model;
  model.materials = {paint("Grey", {150, 150, 150})};
  r().materials().upload_materials(model, nullptr);
  scene::Scene s;
  s.meshes = {square({{scene::PartSide::Both, 0, 0, 6}})};
  const glm::mat4 wall = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 3)), glm::vec3(8, 1, 3));
  const glm::mat4 floor = glm::rotate(glm::scale(glm::mat4(1.0f), glm::vec3(8, 1, 2)), 1.5707963f, glm::vec3(1, 0, 0));
  s.instances = {at(0, wall), at(0, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0)) * floor)};
  r().upload_scene(s);
  RenderSettings rs = quiet_stage();
  rs.chromatic = 0.5f;
  r().settings() = rs;
  std::vector<Spot> spots;
  for (int i = 0; i < 40; ++i) {
    const float x = -7.0f + 14.0f * static_cast<float>(i) / 39.0f;
    const glm::vec3 lamp(x * 0.5f, -4.0f, 7.0f);
    const glm::vec3 aim = i % 2 == 0 ? glm::vec3(x, 2.0f, 1.0f + 0.1f * static_cast<float>(i % 7)) : glm::vec3(x, 0.0f, 0.0f);
    Spot sp;
    sp.pos = glm::vec4(lamp, -1.0f);
    sp.dir = glm::vec4(glm::normalize(aim - lamp), std::cos(0.06f));
    sp.color = glm::vec4(20.0f + float(i % 3) * 10.0f, 15.0f, 30.0f - float(i % 4) * 5.0f, std::cos(0.04f));
    sp.gobo = {i % 3 == 0 ? static_cast<float>(1 + i % 7) : 0.0f, 0.3f * static_cast<float>(i), 0.0f, std::tan(0.06f)};
    spots.push_back(sp);
  }
  r().lights().upload_lights({}, spots, {1.0f, 1.0f, 1.0f, 1.0f});
  const project::Camera cam = looking({0, -9, 4}, {0, 1, 1.5f}, 60.0f);
  constexpr std::uint32_t kW = 160, kH = 90;
  const bool software = r().software_path();
  const auto picture = [&](bool software_path) {
    r().set_software_path(software_path);
    EXPECT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
    std::vector<glm::vec4> hdr(std::size_t{kW} * kH);
    glGetTextureImage(A::main_targets(r())->hdr->name(), 0, GL_RGBA, GL_FLOAT,
                      static_cast<GLsizei>(hdr.size() * sizeof(glm::vec4)), hdr.data());
    // Whether the shader was told to use the cells.
    glm::vec4 origin;
    const std::vector<std::byte> lanes = A::spots_buffer(r())->read(offsetof(Spots, cells_origin), sizeof origin);
    std::memcpy(&origin, lanes.data(), sizeof origin);
    return std::pair(hdr, origin.w);
  };
  const auto [every, every_cells] = picture(false);
  const auto [cells, cells_on] = picture(true);
  r().set_software_path(software);
  EXPECT_EQ(every_cells, 0.0f);
  EXPECT_EQ(cells_on, 1.0f);
  double lit = 0.0, dark = 1e30;
  for (std::size_t i = 0; i < every.size(); ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(cells[i][k], every[i][k], 1e-4f + 1e-5f * every[i][k]) << i % kW << ", " << i / kW;
    lit = std::max<double>(lit, every[i].g);
    dark = std::min<double>(dark, every[i].g);
  }
  EXPECT_GT(lit, 20.0 * dark + 0.01) << "the spots light the set";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A projective ("distorted") texture mapping over a square facing the
// camera, x and z in -1..1 m: w = x + 2 runs from 1 on the left edge to 3 on
// the right, a = 1.5 (x + 1) and b = (z + 1) / 2, so (u, v) = (a / w, b / w)
// is the exact texture coordinate of every point. Each channel of the ramp
// picture is linear light along one texture axis, so a pixel's colour reads
// back its coordinate; inside a triangle it must be the exact one, not the
// corners' values interpolated (which bend along the diagonal).
TEST_F(ModelDraw, ProjectiveMappingIsExactInsideItsTriangles) {
  constexpr int kN = 32;
  const auto picture = [](auto texel) {
    auto t = std::make_shared<skp::SkpTexture>();
    t->width = kN;
    t->height = kN;
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i) {
        const glm::vec2 c = texel(i, j);
        const auto byte = [](float linear) {
          return static_cast<std::uint8_t>(std::lround(255.0f * reference::srgb_encode(linear)));
        };
        t->rgba.insert(t->rgba.end(), {byte(c.x), byte(c.y), 0, 255});
      }
    return std::shared_ptr<const skp::SkpTexture>(t);
  };
  skp::SkpModel model;
  model.materials = {paint("Ramp", {0, 0, 0}), paint("Checker", {0, 0, 0})};
  model.materials[0].texture = skp::SkpMaterialTexture{"ramp.png", {1.0, 1.0}, picture([](int i, int j) {
                                                         return glm::vec2((i + 0.5f) / kN, (j + 0.5f) / kN);
                                                       })};
  model.materials[1].texture = skp::SkpMaterialTexture{"checker.png", {1.0, 1.0}, picture([](int i, int j) {
                                                         const float on = ((i / 4 + j / 4) % 2 == 0) ? 0.9f : 0.05f;
                                                         return glm::vec2(on, on);
                                                       })};
  r().materials().upload_materials(model, nullptr);

  const auto mapped = [](std::uint32_t material, bool per_pixel) {
    scene::SceneMesh m = square({{scene::PartSide::Both, material, 0, 6}});
    m.edge_indices.clear();
    for (scene::SceneVertex& v : m.vertices) {
      const float w = v.position.x + 2.0f;
      v.uv = glm::vec2(1.5f * (v.position.x + 1.0f), 0.5f * (v.position.z + 1.0f)) / w;
      v.w = per_pixel ? w : 1.0f;  // 1: the corners' values interpolated
    }
    return m;
  };
  const project::Camera cam = looking({0, -8, 0}, {0, 0, 0}, 15.0f);
  constexpr std::uint32_t kW = 256, kH = 256;
  use_flat_look();
  const auto draw = [&](const scene::SceneMesh& mesh) {
    scene::Scene s;
    s.meshes = {mesh};
    s.instances = {at(0, glm::mat4(1.0f))};
    r().upload_scene(s);
    EXPECT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
    return read_rgba8(*r().output());
  };

  // Pixels inside the first triangle (corners 0, 1, 2: below the diagonal
  // from (-1, -1) to (1, 1)), each against its exact coordinate.
  const std::vector<std::uint8_t> out = draw(mapped(0, true));
  const Rays rays = rays_of(cam, kW, kH);
  const float shade = sketchup_shade({0, -1, 0}, glm::vec3(1.0f)).x;
  for (const glm::vec2 target : {glm::vec2(1.0f / 3, -1.0f / 3), glm::vec2(0.0f, -0.6f), glm::vec2(0.6f, 0.2f)}) {
    SCOPED_TRACE(::testing::Message() << "near x " << target.x << ", z " << target.y);
    std::uint32_t best = 0;
    glm::vec2 hit(1e9f);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const glm::vec3 d = rays(x, y);
        const glm::vec3 p = rays.eye + d * (-rays.eye.y / d.y);
        if (glm::distance(glm::vec2(p.x, p.z), target) < glm::distance(hit, target)) {
          hit = glm::vec2(p.x, p.z);
          best = y * kW + x;
        }
      }
    }
    const float w = hit.x + 2.0f;
    const glm::vec2 exact(1.5f * (hit.x + 1.0f) / w, 0.5f * (hit.y + 1.0f) / w);
    const glm::vec2 got(srgb_byte_to_linear(out[best * 4]) / shade, srgb_byte_to_linear(out[best * 4 + 1]) / shade);
    EXPECT_NEAR(got.x, exact.x, 0.02f);
    EXPECT_NEAR(got.y, exact.y, 0.02f);
  }
  write_png("tarnis_projective_mapping_ramp.png", *r().output());

  // The pictures to look at: the checker mapped per pixel, and as the
  // corners' values interpolated.
  draw(mapped(1, true));
  write_png("tarnis_projective_mapping_checker.png", *r().output());
  draw(mapped(1, false));
  write_png("tarnis_projective_mapping_checker_interpolated.png", *r().output());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ModelDraw, VenueFloorOnlyWithFloorGroundAndScene) {
  constexpr std::uint32_t kW = 96, kH = 54;
  const project::Camera cam = looking({0, -10, 3.0f}, {0, 0, 1.0f}, 50.0f);
  const Rays rays = rays_of(cam, kW, kH);
  const std::size_t low = (std::size_t{kH} - 4) * kW + kW / 3;
  const glm::vec3 d = rays(kW / 3, kH - 4);
  const auto metres_to_plane = [&](float z) { return (z - rays.eye.z) / d.z; };

  struct Case {
    const char* what;
    bool scene, floor;
    std::optional<float> ground;
    project::ViewMode view;
  };
  const std::vector<Case> cases = {
      {"stage look", true, true, 0.5f, project::ViewMode::Stage},
      {"SketchUp look", true, true, 0.5f, project::ViewMode::SketchUp},
      {"SketchUp look, lower", true, true, -1.0f, project::ViewMode::SketchUp},
      {"floor off", true, false, 0.5f, project::ViewMode::SketchUp},
      {"no ground plane", true, true, std::nullopt, project::ViewMode::Stage},
      {"no scene", false, true, 0.5f, project::ViewMode::SketchUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    A::set_scene_uploaded(r(), c.scene);
    r().set_ground_plane(c.ground);
    RenderSettings rs;
    rs.msaa = 1;
    rs.floor = c.floor;
    rs.view = c.view;
    r().settings() = rs;
    ASSERT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
    const std::vector<float> dist = read_red(*A::main_targets(r())->dist);
    if (c.scene && c.floor && c.ground) {
      // The plane lies 0.02 m under the set height.
      const float want = metres_to_plane(*c.ground - 0.02f);
      EXPECT_NEAR(dist[low], want, want * 0.01f);
      EXPECT_EQ(dist[std::size_t{2} * kW + kW / 2], 60000.0f) << "sky";
    } else {
      for (float v : dist) ASSERT_EQ(v, 60000.0f);
    }
    if (c.view == project::ViewMode::Stage && c.ground) write_png("tarnis_floor_stage.png", *r().output());
  }
}

// The built-in sample stage as the show build makes it, without screens.
scene::Scene sample_scene(const skp::SkpModel& model) {
  std::vector<bool> hidden(model.tags.size());
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) hidden[t] = model.tag_hidden(t);
  return scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden, {}, false);
}

TEST_F(ModelDraw, SampleStageInTheFlatLook) {
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  const scene::Scene s = sample_scene(model);
  r().materials().upload_materials(model, nullptr);
  r().upload_scene(s);
  ASSERT_GT(r().scene_gpu()->draws.size(), 0u);
  r().set_ground_plane(0.0f);
  RenderSettings rs;
  rs.view = project::ViewMode::SketchUp;
  r().settings() = rs;

  ASSERT_EQ(model.scenes.size(), 2u);
  const auto camera_of = [](const skp::SkpCamera& c) {
    return looking(glm::vec3(c.eye * 0.0254), glm::vec3(c.target * 0.0254), static_cast<float>(c.fov_deg));
  };
  constexpr std::uint32_t kW = 320, kH = 180;
  const project::Camera cam = camera_of(model.scenes[0]);  // the audience's
  ASSERT_TRUE(r().render_frame(cam, kW, kH, 0.0f));
  write_png("tarnis_sample_sketchup.png", *r().output());
  EXPECT_GT(r().scene_gpu()->objects_drawn, 0u);

  // From the overview, the deck's top where nothing stands on it: left of
  // the floor LED, behind the PARs' front row, in front of the gate.
  const project::Camera overview = camera_of(model.scenes[1]);
  ASSERT_TRUE(r().render_frame(overview, kW, kH, 0.1f));
  write_png("tarnis_sample_overview.png", *r().output());
  const std::vector<std::uint8_t> out = read_rgba8(*r().output());
  const std::vector<float> dist = read_red(*A::main_targets(r())->dist);
  const Rays rays = rays_of(overview, kW, kH);
  const glm::vec3 deck(srgb_byte_to_linear(28), srgb_byte_to_linear(28), srgb_byte_to_linear(32));
  const glm::vec3 want = flat_byte(sketchup_shade({0, 0, 1}, deck));
  std::size_t checked = 0;
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const glm::vec3 d = rays(x, y);
      if (d.z >= 0.0f) continue;
      const float t = (1.5f - rays.eye.z) / d.z;
      const glm::vec3 p = rays.eye + d * t;
      if (p.x < -10.5f || p.x > -7.5f || p.y < 1.8f || p.y > 4.5f) continue;
      const std::size_t i = std::size_t{y} * kW + x;
      EXPECT_NEAR(dist[i], t, t * 0.01f) << x << "," << y;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(static_cast<float>(out[i * 4 + static_cast<std::size_t>(k)]), want[k], 1.5f) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20u);

  // Turned to the sky: nothing is drawn and the picture stays white.
  const project::Camera sky = looking(cam.eye(), cam.eye() + glm::vec3(0.0f, 0.5f, 10.0f), 45.0f);
  ASSERT_TRUE(r().render_frame(sky, kW, kH, 0.1f));
  EXPECT_EQ(r().scene_gpu()->objects_drawn, 0u);
  for (std::uint8_t v : read_rgba8(*r().output())) ASSERT_EQ(v, 255);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace tarnis::render
