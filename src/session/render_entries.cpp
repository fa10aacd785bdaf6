// The two ways a picture is drawn: the window's view and every off-screen
// view (outputs, phone viewers, export frames). Both prepare the renderer's
// settings copy, advance the show and pose the real people near the camera
// before drawing, so every picture shows the same live show.

#include <algorithm>
#include <cmath>

#include "crowd_layout/layout.hpp"
#include "people/near.hpp"
#include "people/pack.hpp"
#include "people/textures.hpp"
#include "render/records.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"

namespace tarnis::session {
namespace {

// Time and beats reach the shaders wrapped, so single floats keep their
// fraction however long the program runs.
float wrap_4096(float v) {
  float w = std::fmod(v, 4096.0f);
  if (w < 0.0f) w += 4096.0f;
  return w;
}

// The project's settings with this picture's illuminance scale: panel
// changes take effect on the next picture.
project::RenderSettings& prepare_settings(Session& session) {
  project::RenderSettings& s = session.renderer().settings();
  s = session.project.render;
  s.lux_scale = session.lux_view ? 120000.0f / std::max(session.project.lights.surface_gain, 0.01f) : 0.0f;
  return s;
}

// The stored audience header with the real people's cut distance and the
// eye, time and beats wrapped.
void write_people_header(Session& session, float cut, glm::vec3 eye) {
  std::array<glm::vec4, render::kCrowdHeadLanes> h = session.crowd_params;
  glm::vec4& anim = h[render::kCrowdAnim];
  anim.x = wrap_4096(anim.x);
  anim.y = wrap_4096(anim.y);
  h[render::kCrowdStick].z = cut;
  h[render::kCrowdStick].w = eye.x;
  h[render::kCrowdPlace2].z = eye.y;
  h[render::kCrowdPlace2].w = eye.z;
  session.renderer().write_crowd_params(h, {});
}

}  // namespace

std::uint32_t real_people_limit(std::uint32_t real_max, bool yielding) {
  return yielding ? std::max<std::uint32_t>(real_max / 3, 50) : real_max;
}


bool Session::update_and_render_view(const project::Camera& camera, std::uint32_t width, std::uint32_t height,
                                     float time) {
  prepare_settings(*this);
  if (software_gpu) renderer_->settings().msaa = 1;
  const bool yield = gpu_yield_wanted();
  if (yield) {
    project::RenderSettings& s = renderer_->settings();
    s.msaa = 1;
    s.bloom = std::min(s.bloom, 0.4f);
    s.quality = project::RenderQuality::Fast;
  }
  resend_falling_screens();
  update_show(time);
  update_people(camera, static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1)));
  return renderer_->render_frame(camera, width, height, time);
}

bool Session::update_and_render_offscreen(const render::ViewLease& view, const project::Camera& camera,
                                          std::uint32_t width, std::uint32_t height, float time,
                                          std::array<float, 2> jitter) {
  project::RenderSettings& s = prepare_settings(*this);
  s.quality = project::RenderQuality::Ultra;
  if (gpu_yield_wanted()) s.msaa = 1;
  resend_falling_screens();
  update_show(time);
  // An export's picture shows a Fabric cue it met (a raise at once).
  act_on_curtain_cue();
  update_people(camera, static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1)));
  renderer_->set_jitter(jitter[0], jitter[1]);
  const bool drawn = renderer_->render_view(view, camera, width, height, time);
  renderer_->set_jitter(0.0f, 0.0f);
  return drawn;
}

void Session::clear_people() {
  near_people_count = 0;
  renderer_->upload_people({}, {}, {});
  write_people_header(*this, 0.0f, glm::vec3(0.0f));
}

void Session::update_people(const project::Camera& camera, float aspect) {
  const project::CrowdSettings& crowd = project.crowd;
  const crowd_layout::CrowdPlacement* placed = scene ? scene->crowd.get() : nullptr;
  if (!crowd.enabled || !crowd.real_people || people_count == 0 || placed == nullptr) {
    clear_people();
    return;
  }
  // The pack goes to the GPU on first use; later frames find it there.
  if (!renderer_->people_ready()) {
    const std::optional<render::PeopleUpload> upload = people::upload_view();
    if (!renderer_->upload_people_pack(upload ? &*upload : nullptr)) {
      clear_people();
      return;
    }
  }
  const people::PeoplePack* pack = people::pack();
  if (pack == nullptr) {
    clear_people();
    return;
  }
  // The GPU holds one bone row per person: a hand-edited limit cannot ask
  // for more than that.
  const std::uint32_t limit =
      std::min(real_people_limit(crowd.real_max, gpu_yield_wanted()), renderer_->max_people());

  const float cp = std::cos(camera.pitch);
  const glm::vec3 eye = camera.target - camera.distance * glm::vec3(cp * std::sin(camera.yaw),
                                                                    cp * std::cos(camera.yaw), std::sin(camera.pitch));
  const people::CrowdLists lists{placed->lists[0], placed->lists[1], placed->lists[2]};
  const glm::vec4& packed = crowd_params[render::kCrowdAnim];
  people::PeopleAnim anim;
  anim.time = packed.x;
  anim.beat = packed.y;
  anim.energy = packed.z;
  anim.amount = packed.w;
  anim.sticks_on = crowd_params[render::kCrowdStick].x > 0.5f;
  // Kept from frame to frame: a thousand people's bone rows are over a
  // megabyte, which fresh every frame costs more to allocate and clear than
  // to pose.
  thread_local people::NearPeople chosen;
  people::near_people(*pack, lists, eye, camera.view_proj(aspect), limit, anim, crowd.phone_share, chosen);
  near_people_count = static_cast<std::uint32_t>(chosen.persons.size());
  renderer_->upload_people(chosen.bones, chosen.instances, chosen.batches);
  write_people_header(*this, chosen.cut, eye);
}

}  // namespace tarnis::session
