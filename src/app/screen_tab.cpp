#include "app/screen_tab.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/screen_list_rules.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "scene/scene.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

static_assert(std::is_trivially_copyable_v<project::RectPoint> && sizeof(project::RectPoint) == 2 * sizeof(float));

bool same_bits(const std::vector<project::RectPoint>& a, const std::vector<project::RectPoint>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(project::RectPoint)) == 0);
}

template <class T>
bool same_field(const T& a, const T& b) {
  return a == b;
}

// Numbers by their bits, as the mask points: a screen holding a NaN (from a
// hostile file or a failed sum) is still the same screen next frame, not an
// undo step every frame that pushes the user's real steps out of the history.
bool same_field(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <std::size_t N>
bool same_field(const std::array<float, N>& a, const std::array<float, N>& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

bool same_field(const std::optional<std::array<project::RectPoint, 4>>& a,
                const std::optional<std::array<project::RectPoint, 4>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::memcmp(a->data(), b->data(), sizeof *a) == 0;
}

// The points of the contours by their bits, the rest of a mask by ==. The
// structured binding names every field of a mask: one added later does not
// compile until it is compared here too.
bool same_field(const std::vector<project::Mask>& a, const std::vector<project::Mask>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto& [contours_a, keep_inside_a] = a[k];
    const auto& [contours_b, keep_inside_b] = b[k];
    if (keep_inside_a != keep_inside_b || contours_a.size() != contours_b.size()) return false;
    for (std::size_t c = 0; c < contours_a.size(); ++c) {
      if (!same_bits(contours_a[c], contours_b[c])) return false;
    }
  }
  return true;
}

// Every field of a screen, the ones held in place first and the masks last.
// The structured binding names them all: a field added to the screen does
// not compile until it is listed here too.
auto screen_fields(const project::ScreenConfig& s) {
  const auto& [name, enabled, rules, rect, projection, projection_set, rotation, flip_x, flip_y, front_angle_deg,
               flip_facing, brightness, slice, kind, input, opacity, dropped, drop_started, turn, quad, masks, frame,
               slice_id, slice_out] = s;
  return std::tie(enabled, rect, projection, projection_set, rotation, flip_x, flip_y, front_angle_deg, flip_facing,
                  brightness, kind, input, opacity, dropped, drop_started, turn, quad, frame, slice_id, slice_out, name,
                  rules, slice, masks);
}

template <class Fields, std::size_t... I>
bool same_fields(const Fields& a, const Fields& b, std::index_sequence<I...>) {
  return (same_field(std::get<I>(a), std::get<I>(b)) && ...);
}

}  // namespace

bool same_screen(const project::ScreenConfig& a, const project::ScreenConfig& b) {
  const auto fa = screen_fields(a);
  const auto fb = screen_fields(b);
  return same_fields(fa, fb, std::make_index_sequence<std::tuple_size_v<decltype(fa)>>{});
}

bool same_screens(const std::vector<project::ScreenConfig>& a, const std::vector<project::ScreenConfig>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_screen(a[i], b[i])) return false;
  }
  return true;
}

bool take_changed_screens(std::vector<project::ScreenConfig>& kept, const std::vector<project::ScreenConfig>& live) {
  bool changed = kept.size() != live.size();
  // Screens past the end of the live list go; new ones are copied below.
  if (kept.size() > live.size()) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(live.size()), kept.end());
  const std::size_t common = kept.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (same_screen(kept[i], live[i])) continue;
    // Assigned: the kept screen's names, rules and masks reuse their storage.
    kept[i] = live[i];
    changed = true;
  }
  kept.insert(kept.end(), live.begin() + static_cast<std::ptrdiff_t>(common), live.end());
  return changed;
}

const std::string& KeptRowTexts::get(std::size_t index, const project::ScreenConfig& screen, float area) {
  if (index >= rows_.size()) rows_.resize(index + 1);
  Row& row = rows_[index];
  std::uint32_t area_bits = 0;
  std::memcpy(&area_bits, &area, sizeof area_bits);
  const char* language = i18n::current_code().data();
  if (row.language != language || row.area_bits != area_bits || row.kind != screen.kind ||
      row.input != screen.input || row.name != screen.name) {
    row.text = screen_row_text(screen, area);
    // Assigned: the kept name reuses its storage.
    row.name = screen.name;
    row.area_bits = area_bits;
    row.kind = screen.kind;
    row.input = screen.input;
    row.language = language;
  }
  return row.text;
}

std::vector<std::size_t> empty_screen_indices(const scene::Scene* scene, std::size_t first, std::size_t end) {
  std::vector<std::size_t> out;
  if (scene == nullptr) {
    return out;
  }
  const std::size_t stop = std::min(end, scene->screens.size());
  for (std::size_t i = first; i < stop; ++i) {
    // `!(area > 0)` would count NaN as empty; NaN is not a measured area.
    const float area = scene->screens[i].area;
    if (!std::isnan(area) && area <= 0.0F) {
      out.push_back(i);
    }
  }
  return out;
}

std::vector<std::size_t> screen_turn_targets(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                                             std::size_t count) {
  std::vector<std::size_t> out;
  if (selected && *selected < count) {
    out.push_back(*selected);
  }
  for (const std::size_t i : multi) {
    if (i < count && std::find(out.begin(), out.end(), i) == out.end()) {
      out.push_back(i);
    }
  }
  return out;
}

std::array<std::uint32_t, 2> input_comp_size(const project::Project& project, const session::Session& session,
                                             std::uint32_t input) {
  if (input >= 1) {
    const std::size_t k = input - 1;
    if (k < session.comp_inputs.size() && session.comp_inputs[k].size) {
      return {session.comp_inputs[k].size->first, session.comp_inputs[k].size->second};
    }
  }
  return project.comp_size;
}

}  // namespace tarnis::app
