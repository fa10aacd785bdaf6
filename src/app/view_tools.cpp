// The view tools over the stage view: the tape measure, the lux map with
// its legend and the fixture labels. The stage view calls in for the small
// window of switches, the measure clicks and the overlays; the self-test
// runner drives the same tools through run_tool_command. The rules they
// follow (projection, texts, label places, the legend's ramp) are in
// tools_ui.hpp.
#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "app/view_tools.hpp"
#include "app/window_panel.hpp"
#include "app/list_helpers.hpp"
#include "app/painter.hpp"
#include "app/shell_records.hpp"
#include "app/tools_ui.hpp"
#include "app/ui.hpp"
#include "i18n/i18n.hpp"
#include "project/camera.hpp"
#include "render/renderer_face.hpp"
#include "session/session.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

constexpr std::string_view kLogger = "tarnis::app::tools_ui";

// Toggle `index` of the tools' row: on the row's line after the previous
// one, highlighted while `selected`, with hover text `tip`; true when
// clicked or activated from the keyboard.
bool shim(std::size_t index, std::string_view shown, std::string_view id, bool selected, std::string_view tip) {
  if (index > 0) ui::same_line();
  const bool pressed = ui::selectable(shown, id, selected);
  ui::hover_text(tip);
  return pressed;
}

}  // namespace

void ViewTools::draw(glm::vec2 top_left) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  WindowFrame frame;
  frame.name = "view_tools";
  frame.pinned = WindowPlace{top_left.x, top_left.y};
  frame.flags = kFlags;
  frame.look = {.padding = {{4.0f, 4.0f}}, .rounding = 4.0f, .border = 0.0f, .background = IM_COL32(8, 8, 9, 200)};
  draw_window(frame, [this] { row(); });
}

void ViewTools::row() {
  if (shim(0, i18n::tr("📏 Đo"), "measure", state_.measure_on,
                      i18n::tr("Bấm 2 điểm trên vật để đo khoảng cách (Esc: thôi)"))) {
    state_.measure_on = !state_.measure_on;
    state_.measure_points.clear();
  }
  if (shim(1, i18n::tr("💡 Lux"), "lux", state_.lux_on,
                      i18n::tr("Bản đồ độ rọi (lux) của đèn trên sân khấu, khán giả, sàn"))) {
    state_.lux_on = !state_.lux_on;
  }
  if (shim(2, i18n::tr("🏷 Nhãn đèn"), "labels", state_.labels_on,
                      i18n::tr("Tên, số, địa chỉ DMX từng đèn (như bản vẽ plot)"))) {
    state_.labels_on = !state_.labels_on;
  }
}

void ViewTools::paint(Painter& paint, const ViewRect& rect) const {
  const session::Session& s = session_;
  const project::Camera& camera = camera_;
  if (state_.measure_on || !state_.measure_points.empty())
    tools_ui::paint_measure(paint, rect, camera, state_.measure_points, state_.measure_on);
  if (state_.labels_on && s.engine) {
    const lights::engine::LightEngine& engine = *s.engine;
    const glm::mat4 m = camera.view_proj(rect.size.x / std::max(rect.size.y, 1.0f));
    const std::vector<tools_ui::FixtureLabel> candidates =
        tools_ui::label_candidates(engine.fixtures, m, camera.eye(), rect);
    const std::vector<tools_ui::LabelPatch> patches = tools_ui::fixture_label_patches(engine.groups, s.project.lights);
    tools_ui::paint_fixture_labels(paint, rect, candidates, engine.groups, patches);
  }
  if (state_.lux_on) tools_ui::paint_lux_legend(paint, rect);
}

bool ViewTools::add_measure_point(ViewPixel pixel, std::uint32_t w, std::uint32_t h, bool restart) {
  const project::Camera& camera = camera_;
  const auto hit = session_.renderer().pick(camera, w, h, pixel.x, pixel.y);
  if (!hit || hit->id == 0 || !(hit->depth > 0.0f)) return false;
  const std::optional<glm::vec3> point = unproject_pixel(camera, w, h, pixel, hit->depth);
  if (!point) return false;
  if (restart && state_.measure_points.size() >= 2) state_.measure_points.clear();
  state_.measure_points.push_back(*point);
  return true;
}

void ViewTools::run_tool_command(std::string_view arg) {
  const std::vector<std::string_view> words = split_words(arg);
  const std::string_view first = words.empty() ? std::string_view() : words[0];
  const bool second_off = words.size() > 1 && words[1] == "off";
  if (first == "measure") {
    state_.measure_on = true;
    state_.measure_points.clear();
    const std::size_t rest = std::size_t(first.data() + first.size() - arg.data());
    const std::vector<float> numbers = tools_ui::parse_floats(arg.substr(rest));
    // The size of the last rendered picture; 0 x 0 before the first.
    const std::uint32_t w = driver_.has_view_texture ? driver_.view_width : 0;
    const std::uint32_t h = driver_.has_view_texture ? driver_.view_height : 0;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
      const std::optional<std::uint32_t> px = tools_ui::fraction_pixel(numbers[i], w);
      const std::optional<std::uint32_t> py = tools_ui::fraction_pixel(numbers[i + 1], h);
      if (px && py) add_measure_point({*px, *py}, w, h, false);
    }
    const auto log = util::logger(kLogger);
    const std::vector<glm::vec3>& p = state_.measure_points;
    if (p.size() == 2) {
      log->info("measure: {:.2f} m ({} → {})", glm::length(p[1] - p[0]), tools_ui::point_text(p[0]),
                tools_ui::point_text(p[1]));
    } else {
      log->warn("measure: {} point(s) hit something", p.size());
    }
  } else if (first == "lux") {
    state_.lux_on = !second_off;
  } else if (first == "labels") {
    state_.labels_on = !second_off;
  } else if (first == "off") {
    state_.measure_on = false;
    state_.labels_on = false;
    state_.lux_on = false;
    std::vector<glm::vec3>().swap(state_.measure_points);  // releases the storage too
  } else {
    util::logger(kLogger)->warn("tool: unknown '{}'", arg);
  }
}

}  // namespace tarnis::app
