/*
 * Decides what an edit in the audience settings costs and words what the last build found. Each
 * control maps to a kind of change, and that kind, with the frame's changed and released signals,
 * decides whether the frame's flag goes up. The flag then runs at most one of two callbacks,
 * supplied by the caller. The status functions only read the scene they are given and accept a
 * null one, while the last helpers keep non-finite stored numbers out of the widgets.
 */
#include "app/audience_rules.hpp"

#include <cmath>

#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "i18n/i18n.hpp"
#include "performers/stage_area.hpp"
#include "scene/scene.hpp"
#include "venue/venue.hpp"

namespace tarnis::app {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a newly added control.
CrowdChange change_kind(CrowdControl control) {
  switch (control) {
    case CrowdControl::RealPeople:
    case CrowdControl::RealMax:
    case CrowdControl::PhoneShare:
    case CrowdControl::Dance:
    case CrowdControl::DanceAmount:
    case CrowdControl::FollowLights:
    case CrowdControl::StickBright:
    case CrowdControl::StickColor:
      return CrowdChange::Live;
    // A drag of these would place tens of thousands of people on every
    // step for a change nobody sees until the handle rests.
    case CrowdControl::HandsUp:
    case CrowdControl::StickShare:
      return CrowdChange::RebuildOnRelease;
    case CrowdControl::Enabled:
    case CrowdControl::Density:
    case CrowdControl::Layout:
    case CrowdControl::Outside:
    case CrowdControl::Sit:
    case CrowdControl::Stands:
    case CrowdControl::DistanceNear:
    case CrowdControl::DistanceFar:
    case CrowdControl::LateralLeft:
    case CrowdControl::LateralRight:
    case CrowdControl::FloorAuto:
    case CrowdControl::FloorZ:
    case CrowdControl::Seed:
    case CrowdControl::Mix:
    case CrowdControl::Clothes:
    case CrowdControl::Color:
      return CrowdChange::Rebuild;
  }
  // Reached only by a value outside the enumerators; it counts as a change that places the crowd
  // again.
  return CrowdChange::Rebuild;
}

// Each kind listens to one signal at most. While HandsUp is dragged, changed is true and released
// false, so the answer stays false until the frame that ends the drag.
bool needs_crowd_apply(CrowdChange kind, bool changed, bool released) {
  switch (kind) {
    case CrowdChange::Live:
      return false;
    case CrowdChange::Rebuild:
      return changed;
    case CrowdChange::RebuildOnRelease:
      return released;
  }
  return false;
}

bool stick_mode_needs_apply(project::StickMode before, project::StickMode after) {
  // Compares two yes/no answers, not the modes: Blink to Wave gives false != false, so no apply,
  // while Off to Blink gives true != false.
  return (before == project::StickMode::Off) != (after == project::StickMode::Off);
}

void CrowdChanges::note(CrowdControl control, bool changed, bool released) {
  // The flag is only raised, never lowered, so a later control that asks for nothing cannot cancel
  // an earlier request.
  if (needs_crowd_apply(change_kind(control), changed, released)) flag_ = true;
}

void CrowdChanges::note_stick_mode(project::StickMode before, project::StickMode after) {
  if (stick_mode_needs_apply(before, after)) flag_ = true;
}

CrowdApplied apply_crowd_flag(bool flag, bool show_built, const std::function<void()>& place_again,
                              const std::function<void()>& ask_build) {
  if (!flag) return CrowdApplied::Nothing;
  if (show_built) {
    place_again();
    return CrowdApplied::Placed;
  }
  ask_build();
  return CrowdApplied::BuildAsked;
}

std::string barrier_status(const scene::Scene* show) {
  // The null test must come first, since the second test reads through the pointer.
  if (show == nullptr || !show->pens) {
    return std::string(
        i18n::tr("Không thấy hàng rào trong file (tên/tag có 'rào', 'barrier', 'fence', 'mojo')"));
  }
  // Pens present with a count of 0 is a separate case from no pens at all.
  if (show->pens->pen_count == 0) return std::string(i18n::tr("Có hàng rào phía trước màn: khán giả đứng sau rào"));
  return i18n::tr_format("Tìm thấy {n} khu hàng rào sắt ({a:.0} m²): khán giả xếp trong rào",
                         i18n::arg("n", show->pens->pen_count), i18n::arg("a", show->pens->area));
}

std::string seats_status(const scene::Scene* show) {
  // One non-empty list is enough, so 0 seats with 40 stand places still reports both numbers.
  if (show != nullptr && show->venue && (!show->venue->seats.empty() || !show->venue->stands.empty())) {
    return i18n::tr_format("Trong file: {a} ghế, {b} chỗ đứng trên khán đài",
                           i18n::arg("a", show->venue->seats.size()), i18n::arg("b", show->venue->stands.size()));
  }
  return std::string(
      i18n::tr("Không thấy ghế / khán đài đang hiện trong file (tag đang ẩn thì bật lên ở thẻ Tag)"));
}

std::string ground_status(const scene::Scene* show) {
  // A height with its unit only: nothing in it to translate.
  if (show != nullptr && show->ground) return i18n::format("{:.2} m", *show->ground);
  return std::string(i18n::tr("không thấy mặt đất, dùng giá trị bên dưới"));
}

std::string deck_status(const scene::Scene* show) {
  if (show != nullptr && show->stage) {
    return i18n::tr_format("Sàn sân khấu tìm thấy ở cao độ {z:.2} m; đèn follow chiếu theo ca sĩ.",
                           i18n::arg("z", show->stage->deck_z));
  }
  return std::string(i18n::tr("Không tìm thấy sàn sân khấu trước màn LED chính."));
}

std::string crowd_summary(std::uint32_t placed, const scene::Scene* show) {
  std::uint64_t on_stands = 0;
  std::uint64_t outside = 0;
  if (show != nullptr && show->crowd) {
    on_stands = show->crowd->seated;
    outside = show->crowd->outside;
  }
  // The unnamed {} takes placed; the other two are matched by name.
  return i18n::tr_format("{} người · {on_stands} trên khán đài/ghế · {outside} ngoài rào", placed,
                         i18n::arg("on_stands", on_stands), i18n::arg("outside", outside));
}

std::string real_people_status(std::uint32_t drawn) {
  return i18n::tr_format("Đang vẽ {n} người thật", i18n::arg("n", drawn));
}

// The returned words hold no % conversion, so a printf-style slider prints them as they are:
// infinity with "%.2f" gives "inf", but 1.5 gives back "%.2f".
std::string slider_format(float value, std::string_view format) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0.0f ? "inf" : "-inf";
  return std::string(format);
}

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

std::array<float, 3> shown_colour(const std::array<float, 3>& colour) {
  // Finite channels pass through unclamped, so 1.5 stays 1.5.
  return {finite_or(colour[0], 0.0f), finite_or(colour[1], 0.0f), finite_or(colour[2], 0.0f)};
}

}  // namespace tarnis::app
