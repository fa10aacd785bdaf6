// The select-object pick in the 3D view: what lies under one pixel, logged,
// and the popup's target made from it. The steps are the pure functions of
// pick_target.hpp; this file reads the session for them.
#include "app/work/object_editing.hpp"

#include "app/notifier.hpp"
#include "app/panel.hpp"
#include "app/picker_rules.hpp"
#include "session/session.hpp"
#include "render/renderer_face.hpp"
#include "util/log.hpp"

namespace tarnis::app {

void ObjectEditing::pick_at_pixel(glm::vec2 pointer, std::uint32_t px, std::uint32_t py, std::uint32_t w, std::uint32_t h) {
  session::Session& s = c_.session;
  render::Renderer& renderer = s.renderer();
  const auto picked = renderer.pick(c_.camera, w, h, px, py);
  const auto log = util::logger("tarnis::app");
  if (!picked) {
    // Nothing uploaded or a pixel outside the view: the last target stays.
    log->warn("pick: no result at {},{} ({}x{})", px, py, w, h);
    return;
  }
  // "{}" of a float is its shortest text that reads back to the same float.
  log->info("pick at {},{} of {}x{}: id {:#x} depth {}", px, py, w, h, picked->id, picked->depth);
  const std::optional<glm::dvec3> hit = hit_point(c_.camera, w, h, px, py, picked->id, picked->depth);

  if (picked->id == 0) {
    pick_target_.reset();
    return;
  }
  PickTarget target{.hit = hit, .pointer = pointer};
  if ((picked->id & render::kPickScreenBit) != 0) {
    const auto screen = screen_of_id(picked->id, s.project.screens.size());
    if (!screen) return;
    c_.selected_screen = *screen;
    c_.left_tab = LeftTab::LedScreens;
    target.screen = *screen;
  } else {
    if (!s.scene || !s.model) return;
    const auto path = picked_object_path(picked->id);
    if (!path) return;
    target.levels = path_levels(*s.model, *path, pick_index_);
    target.fixture = fixture_at_path(target.levels);
  }
  pick_target_ = std::move(target);
}

std::vector<PathLevel> ObjectEditing::levels_of(std::span<const std::uint64_t> path) {
  const session::Session& s = c_.session;
  if (!s.model) return {};
  return path_levels(*s.model, path, pick_index_);
}

std::optional<std::string> ObjectEditing::component_name(std::span<const PathLevel> levels) {
  const session::Session& s = c_.session;
  if (!s.model) return std::nullopt;
  return picked_component_name(*s.model, levels, pick_index_);
}

std::optional<std::span<const std::uint64_t>> ObjectEditing::picked_object_path(std::uint32_t id) {
  session::Session& s = c_.session;
  const render::Renderer& renderer = s.renderer();
  if ((id & render::kPickScreenBit) != 0) return std::nullopt;
  if ((id & render::kPickFixtureBit) != 0) {
    if (!s.engine) return std::nullopt;
    return fixture_path(s.engine->fixtures, renderer.picked_fixture(id));
  }
  if (!s.scene) return std::nullopt;
  // Right after the pick: the next view's culling replaces the table.
  return instance_path(*s.scene, renderer.picked_instance(id));
}

std::optional<FixtureHit> ObjectEditing::fixture_at_path(std::span<const PathLevel> levels) const {
  const session::Session& s = c_.session;
  if (!s.engine) return std::nullopt;
  return app::fixture_at_path(levels, s.project.lights.types, s.engine->groups, s.engine->fixtures);
}

}  // namespace tarnis::app
