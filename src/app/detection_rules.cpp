/*
 * Turns the results of the last light detection and scene build into display lines, and applies
 * hand corrections to the project's light lists. Corrections go through one entry point, which
 * hands a drop to the Lights tab's rule and then removes a restored name from both lists,
 * reporting whether a rebuild is needed. The text functions keep no state and only read their
 * arguments. Those taking a pointer accept null as "no analysis" and answer with a line of their
 * own, so a caller can pass whatever the scene holds.
 */
#include "app/detection_rules.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "app/light_type_rules.hpp"
#include "app/lights_tab_rules.hpp"
#include "crowd_layout/pens.hpp"
#include "i18n/i18n.hpp"
#include "occlusion/grid.hpp"
#include "scene/scene.hpp"
#include "scene/triangle_figure.hpp"
#include "util/text.hpp"
#include "venue/venue.hpp"

namespace tarnis::app {

namespace {

// Erases every matching entry from both lists, not just the first, so duplicates differing only in
// outer blanks cannot keep a correction alive. Both sides are trimmed for the comparison; the
// stored entries are not rewritten.
void restore_light_name(project::LightsConfig& lights, std::string_view name) {
  const std::string_view wanted = util::trim(name);
  std::erase_if(lights.not_lights, [&](const std::string& entry) { return util::trim(entry) == wanted; });
  std::erase_if(lights.forced, [&](const auto& entry) { return util::trim(entry.first) == wanted; });
}

}  // namespace

DetectionOutcome apply_detection_requests(project::LightsConfig& lights, const DetectionRequests& requests) {
  DetectionOutcome out;
  if (requests.drop) {
    // The Lights tab's "not a light" does the same; one rule serves both.
    LightTabRequests drop;
    drop.not_light = requests.drop;
    LightTabOutcome dropped = apply_light_tab_requests(lights, std::nullopt, drop);
    out.rebuild = dropped.rebuild;
    out.message = std::move(dropped.message);
  }
  // Runs after the drop, so if both requests carry the same name the restore has the last word,
  // while the drop's message is still returned. The rebuild is requested even when no entry
  // matched.
  if (requests.restore) {
    restore_light_name(lights, *requests.restore);
    out.rebuild = true;
  }
  return out;
}

// The one test that separates lasers from lights; the totals and the window's type list both use
// it, so they split the groups alike.
bool is_laser_group(const lights::detect::FixtureGroup& group) {
  return group.kind == lights::detect::kind_code::kLaser;
}

// Groups of 8 and 4 lights plus a laser group of 6 give 12 fixtures, 2 types and 6 lasers: a laser
// group never adds to the types.
LightTotals light_totals(std::span<const lights::detect::FixtureGroup> groups) {
  LightTotals totals;
  for (const lights::detect::FixtureGroup& group : groups) {
    if (is_laser_group(group)) {
      totals.lasers += group.count;
    } else {
      totals.fixtures += group.count;
      ++totals.types;
    }
  }
  return totals;
}

std::string lights_title(const LightTotals& totals) {
  // The lasers are named in the count, so it adds up to the status bar's.
  if (totals.lasers > 0) {
    return i18n::tr_format("💡 Đèn: {} cái + {} laser, {} loại", totals.fixtures, totals.lasers, totals.types);
  }
  return i18n::tr_format("💡 Đèn: {} cái, {} loại", totals.fixtures, totals.types);
}

std::string detected_type_text(const lights::detect::FixtureGroup& group) {
  const std::string_view kind = fixture_kind_short(static_cast<project::FixtureKind>(group.kind));
  std::string out;
  // The 32 spare bytes cover the separators, 3 and 4 bytes in UTF-8, and a count of up to 20
  // digits: 27 at most, so the appends need no further allocation.
  out.reserve(group.name.size() + kind.size() + 32);
  out += group.name;
  out += " ×";
  out += std::to_string(group.count);
  out += " · ";
  out += kind;
  return out;
}

std::string forced_light_text(const std::pair<std::string, project::FixtureKind>& entry) {
  std::string out = "💡 ";
  out += entry.first;
  out += " → ";
  out += fixture_kind_short(entry.second);
  return out;
}

std::string_view screen_kind_name(project::ScreenKind kind) {
  switch (kind) {
    case project::ScreenKind::Gauze: return "Gauze";
    case project::ScreenKind::Kabuki: return "Kabuki";
    // Leaves the switch to share the final return with values outside the enum, so every path
    // returns a name.
    case project::ScreenKind::Led: break;
  }
  return "LED";
}

std::string detected_screen_text(const project::ScreenConfig& screen, std::optional<float> area) {
  std::string out = screen.name;
  out += " · ";
  out += screen_kind_name(screen.kind);
  out += " · ";
  out += i18n::format("{:.0}", area.value_or(0.0f));
  out += " m²";
  return out;
}

std::string barrier_line(const crowd_layout::BarrierPens* pens) {
  if (pens == nullptr) return std::string(i18n::tr("Hàng rào: không thấy"));
  if (pens->pen_count == 0) return std::string(i18n::tr("Hàng rào: một dãy phía trước sân khấu"));
  return i18n::tr_format("Hàng rào: {} khu ({:.0} m²)", pens->pen_count, pens->area);
}

// A null venue counts as zero of both, so it shares the "none found" line. One non-zero figure is
// enough to show both, such as 1200 seats and 0 stands.
std::string seats_line(const venue::VenueInfo* venue) {
  const std::size_t seats = venue != nullptr ? venue->seats.size() : 0;
  const std::size_t stands = venue != nullptr ? venue->stands.size() : 0;
  if (seats == 0 && stands == 0) return std::string(i18n::tr("Khán đài / ghế: không thấy"));
  return i18n::tr_format("Ghế: {} chỗ · Khán đài: {} chỗ", seats, stands);
}

std::string people_line(std::uint32_t placed, std::uint32_t real_drawn) {
  return i18n::tr_format("Tổng {} người ({} người thật đang vẽ)", placed, real_drawn);
}

std::string effects_line(std::span<const pyro::EffectDevice> devices) {
  // Counts a subset: with 10 devices, 4 of them from the model, the line shows 10 and 4, not 6 and
  // 4.
  const auto found = std::count_if(devices.begin(), devices.end(), [](const pyro::EffectDevice& d) { return d.from_model; });
  return i18n::tr_format("💥 Hiệu ứng: {} thiết bị ({} trong model)", devices.size(), static_cast<std::size_t>(found));
}

std::string blockers_line(const occlusion::OcclusionGrid* grid) {
  if (grid == nullptr) return std::string(i18n::tr("Vật cản ánh sáng: chưa có"));
  return i18n::tr_format("Vật cản ánh sáng: lưới {}×{}×{} ô {:.2} m", grid->nx(), grid->ny(), grid->nz(), grid->cell());
}

std::string scene_line(const scene::Scene& built) {
  // The figure comes with its value and a flag for its unit; the flag must pick the template,
  // since the unit word is part of the translated text.
  const scene::TriangleFigure triangles = scene::triangle_figure(built.triangle_count);
  if (!triangles.millions) {
    return i18n::tr_format("Cảnh: {} vật · {:.1} nghìn tam giác", built.instances.size(), triangles.value);
  }
  return i18n::tr_format("Cảnh: {} vật · {:.1} triệu tam giác", built.instances.size(), triangles.value);
}

}  // namespace tarnis::app
