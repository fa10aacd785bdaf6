// Pictures of the near people and the audience, to look at after a change
// to the people pack, its generator or the audience shaders:
//   build/bench/people_look [folder]   (default: the current folder)
// - people_level0.png .. people_level2.png: every figure of the embedded
//   pack in its rest pose at each mesh level, the women in their gowns, every
//   other figure with a phone, in the flat look;
// - people_stage.png, people_stage_flat.png: the sample stage from its
//   audience's front row, looking at a singer added by hand on the deck
//   (microphone and gown);
// - people_crowd.png: the same place looking back into the audience: real
//   figures in front, low-poly figures behind the cut.
// Prints what it drew; no targets (it measures nothing).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <stb_image_write.h>

#include "bench_gl.hpp"
#include "crowd_layout/barriers.hpp"
#include "crowd_layout/ground.hpp"
#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "people/near.hpp"
#include "people/pack.hpp"
#include "people/pose.hpp"
#include "people/textures.hpp"
#include "project/project.hpp"
#include "render/frame_values.hpp"
#include "render/renderer.hpp"
#include "scene/build_scene.hpp"
#include "scene/sample_stage.hpp"
#include "scene/viewer.hpp"
#include "stage/comp_layout.hpp"
#include "stage/detect_screens.hpp"
#include "stage/screen_inputs.hpp"

namespace {

using namespace tarnis;

constexpr std::uint32_t kW = 1280, kH = 720;

glm::mat4 view_proj(const project::Camera& camera) {
  render::FrameInputs in;
  in.camera = camera;
  in.width = kW;
  in.height = kH;
  return render::jittered_view_proj(in);
}

std::array<glm::vec4, 6> header(const render::CrowdParams& c) {
  return {c.anim, c.stick, c.stick_col, c.place, c.place2, c.range};
}

bool save(render::Renderer& r, const project::Camera& camera, const std::string& path) {
  if (!r.render_frame(camera, kW, kH, 1.0f)) {
    std::fprintf(stderr, "%s: not drawn\n", path.c_str());
    return false;
  }
  const render::gpu::Texture& out = *r.output();
  const std::vector<std::byte> rgba = out.read(0);
  const int w = static_cast<int>(out.desc().width), h = static_cast<int>(out.desc().height);
  if (stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) == 0) {
    std::fprintf(stderr, "%s: not written\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

// Every figure in a row of 11 (two rows, the second lifted 2.3 m), facing
// the camera, drawn with mesh part `level`.
void lineup(render::Renderer& r, const people::PeoplePack& pack, std::uint8_t level, const std::string& folder) {
  people::NearPeople np;
  const people::PeopleAnim anim{};
  for (std::size_t i = 0; i < pack.persons.size(); ++i) {
    const people::PackPerson& figure = pack.persons[i];
    people::NearPerson p;
    p.position = {static_cast<float>(i % 11) * 0.8f, 0.0f, i < 11 ? 0.0f : 2.3f};
    p.figure = static_cast<std::uint16_t>(i);
    p.flags = (figure.female ? people::kGown : 0u) | (i % 2 == 0 ? people::kPhone : 0u);
    p.colour = figure.party ? 0xff2a10b0u : 0xff6a3020u;
    const std::size_t row = np.persons.size();
    np.persons.push_back(p);
    np.bones.resize(np.bones.size() + people::kBoneRows);
    people::pose_person(figure, p, anim, std::span(np.bones).subspan(row * people::kBoneRows, people::kBoneRows));
    render::PeopleInstance inst;
    inst.ia = {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(i), p.flags, p.colour};
    inst.ib = {p.position.x, p.position.y, 0.0f, 0.0f};
    np.instances.push_back(inst);
    np.batches.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(i), level, 1});
  }
  r.upload_people(np.bones, np.instances, np.batches);
  const auto camera = project::Camera::look_at({4.0f, -7.5f, 2.1f}, {4.0f, 0.0f, 2.1f}, 40.0f);
  save(r, camera, folder + "/people_level" + std::to_string(level) + ".png");
}

// The highest surface of the scene under (x, y) below `below` metres, or 0.
float surface_under(const scene::Scene& s, glm::vec2 at, float below) {
  float best = 0.0f;
  for (const scene::MeshInstance& inst : s.instances) {
    const scene::SceneMesh& mesh = s.meshes[inst.mesh];
    const auto world = [&](std::uint32_t i) {
      return glm::vec3(inst.world * glm::vec4(mesh.vertices[i].position, 1.0f));
    };
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
      const glm::vec3 a = world(mesh.indices[k]), b = world(mesh.indices[k + 1]), c = world(mesh.indices[k + 2]);
      const float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
      if (std::abs(d) < 1e-9f) continue;
      const float u = ((b.y - c.y) * (at.x - c.x) + (c.x - b.x) * (at.y - c.y)) / d;
      const float v = ((c.y - a.y) * (at.x - c.x) + (a.x - c.x) * (at.y - c.y)) / d;
      if (u < 0.0f || v < 0.0f || u + v > 1.0f) continue;
      const float z = u * a.z + v * b.z + (1.0f - u - v) * c.z;
      if (z < below) best = std::max(best, z);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  auto gl = bench::open_gl();
  if (!gl) return 1;
  auto renderer = bench::open_renderer(*gl);
  if (!renderer) return 1;
  render::Renderer& r = *renderer;

  const people::PeoplePack* pack = people::pack();
  if (pack == nullptr || people::await_textures() == nullptr) {
    std::fprintf(stderr, "the people pack did not load\n");
    return 1;
  }
  const std::optional<render::PeopleUpload> upload = people::upload_view();
  if (!r.upload_people_pack(upload ? &*upload : nullptr)) {
    std::fprintf(stderr, "the people pack did not reach the GPU\n");
    return 1;
  }
  std::printf("%zu figures (%zu men, %zu women, party figure %u)\n", pack->persons.size(), pack->men.size(),
              pack->women.size(), pack->party);

  // ---- every figure at every level, flat look
  project::RenderSettings flat;
  flat.view = project::ViewMode::SketchUp;
  r.settings() = flat;
  r.upload_scene(scene::Scene{});
  render::CrowdParams params;
  params.stick = {4.0f, 1.0f, 0.0f, 0.0f};
  params.stick_col = {0.1f, 1.0f, 0.3f, 0.0f};
  r.write_crowd_params(header(params), {});
  for (std::uint8_t level = 0; level < 3; ++level) lineup(r, *pack, level, folder);

  // ---- the sample stage and its audience
  const skp::SkpModel model = scene::StageModelBuilder::demo_stage();
  project::Project p;
  stage::hide_curtain_tags(p, model);
  stage::detect_screens(p, model);
  const std::vector<bool> hidden = stage::tag_hidden_flags(p, model);
  const scene::Scene s = scene::build_scene(model, scene::scene_viewer(std::nullopt, model), hidden,
                                            stage::scene_screen_inputs(p), p.hide_screen_tag_faces);
  const auto frame = stage::main_screen_frame(p, s);
  if (!frame) {
    std::fprintf(stderr, "the sample stage has no main screen\n");
    return 1;
  }
  const crowd_layout::BarrierSet barriers = crowd_layout::find_barriers(model, hidden);
  const std::optional<float> floor = crowd_layout::detect_audience_floor(s, *frame);
  const auto pens =
      crowd_layout::barrier_pens(barriers.segments, barriers.bottom.value_or(floor.value_or(0.0f)), frame);
  project::CrowdSettings settings = p.crowd;
  settings.floor_z = floor.value_or(settings.floor_z);
  crowd_layout::CrowdPlacement crowd =
      crowd_layout::layout_crowd(settings, *frame, pens ? &*pens : nullptr, nullptr, nullptr, nullptr);

  // The singer: on the deck, 9 m in front of the main screen, facing the
  // audience (the figures face -y at yaw 0).
  const glm::vec2 centre(frame->centre), facing(frame->facing), side(frame->side);
  const glm::vec2 singer_at = centre + facing * 9.0f;
  render::CrowdInstance singer;
  singer.pos_yaw = {singer_at, surface_under(s, singer_at, 3.0f), std::atan2(facing.x, -facing.y)};
  singer.style = {1.0f, 0.0f, 1.0f, 4.0f};
  singer.colors = {0xff8030c0u, 0xff202020u, 0xff7090c0u, 0xff101820u};
  crowd.lists[1].push_back(singer);
  std::printf("audience of %zu + %zu + %zu, singer at (%.1f, %.1f, %.2f)\n", crowd.lists[0].size(),
              crowd.lists[1].size(), crowd.lists[2].size(), singer.pos_yaw.x, singer.pos_yaw.y, singer.pos_yaw.z);

  r.materials().upload_materials(model, nullptr);
  r.upload_scene(s);
  r.set_ground_plane(settings.floor_z);
  r.upload_crowd(crowd.lists[0], crowd.lists[1], crowd.lists[2]);

  // Over the heads, 3 m behind the front of the audience.
  const float front = crowd.ranges[2];
  const glm::vec3 inside(centre + facing * (front + 3.0f) + side * 2.0f, settings.floor_z + 3.2f);
  const people::PeopleAnim anim{12.0f, 24.25f, 0.8f, 1.0f, true};

  const auto view = [&](const project::Camera& camera, const std::string& name, std::size_t limit) {
    const glm::vec3 eye = camera.eye();
    people::NearPeople np = people::near_people(
        *pack, {crowd.lists[0], crowd.lists[1], crowd.lists[2]}, eye, view_proj(camera),
        std::min<std::size_t>(limit, r.max_people()), anim, settings.phone_share);
    render::CrowdParams c;
    c.anim = {anim.time, anim.beat, anim.energy, anim.amount};
    c.stick = {2.0f, 1.0f, np.cut, eye.x};
    c.stick_col = {1.0f, 0.25f, 0.65f, 0.0f};
    c.place = {centre, side};
    c.place2 = {facing, eye.y, eye.z};
    c.range = {crowd.ranges[0], crowd.ranges[1], crowd.ranges[2], crowd.ranges[3]};
    r.write_crowd_params(header(c), {});
    r.upload_people(np.bones, np.instances, np.batches);
    std::size_t phones = 0, sticks = 0, singers = 0;
    for (const auto& person : np.persons) {
      phones += (person.flags & people::kPhone) != 0;
      sticks += (person.flags & people::kStick) != 0;
      singers += (person.flags & people::kMic) != 0;
    }
    std::printf("%s: %zu real people (%zu phones, %zu lightsticks, %zu with a microphone), cut %.1f m\n",
                name.c_str(), np.persons.size(), phones, sticks, singers, np.cut);
    save(r, camera, folder + "/" + name);
  };

  // The stage seen from the front row, over the heads, at the singer.
  const glm::vec3 front_row(centre + facing * (front + 0.6f) + side * 2.5f, settings.floor_z + 2.1f);
  const auto to_stage =
      project::Camera::look_at(front_row, glm::vec3(glm::vec2(singer.pos_yaw), singer.pos_yaw.z + 1.1f), 24.0f);
  project::RenderSettings stage;
  r.settings() = stage;
  view(to_stage, "people_stage.png", 300);
  r.settings() = flat;
  view(to_stage, "people_stage_flat.png", 300);
  const glm::vec3 back_target(centre + facing * (front + 40.0f), settings.floor_z + 0.5f);
  view(project::Camera::look_at(inside, back_target, 60.0f), "people_crowd.png", 60);
  return 0;
}
